// RAVOVavIrezCtrl in the stand-in container that plays the browser (olehost):
// the page's src parameter is downloaded and shown in place, a hotspot click
// reaches the top-level browser's Navigate2 as an absolute URL built from the
// page location, IViewObject::Draw renders what the viewer shows, and the
// registered control comes up by ProgID or CLSID in the runtime's own
// container window (atl.dll's "AtlAxWin"). Also the olehost program itself.
#include "ComModule.h"
#include "DialogWatcher.h"
#include "OleHost.h"
#include "StandInBrowser.h"
#include "TempDir.h"
#include "TiffFixture.h"
#include "WindowCapture.h"

#include "rozerado_h.h"

#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 340;   // the toolbar band takes the top 40 pixels
constexpr unsigned kBlue = 0x0000FF;
constexpr unsigned kRed = 0xFF0000;
constexpr wchar_t kProgId[] = L"ROZERADO.RAVOVavIrezCtrl";
constexpr WPARAM kActualSizeCommand = 130;   // the toolbar's "1:1"
const std::wstring kTemplateResult = L"/servlets/ZevuRedor?ShtmlFile=815";

// 200 x 150, left half blue, right half red; one hotspot "815" over all of it.
bool writeDocument(const std::string& path)
{
    TiffFixture fixture = twoColourFixture(200, 150, kBlue, kRed);
    fixture.withHotspotTag = true;
    fixture.hotspotBytes = hotspotStreamBytes({{"815", u"Town hall", 0, 0, 200, 150}});
    return writeTiffFixture(path, fixture);
}

std::string besideProgram(const std::string& name)
{
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    std::string dir = own;
    return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}

int count(const std::vector<unsigned>& pixels, unsigned colour)
{
    int n = 0;
    for (unsigned pixel : pixels)
        n += pixel == colour;
    return n;
}

// A click as a user gives it: the cursor goes to the middle of the viewer
// and the viewer gets the pointer messages.
void clickMiddle(HWND viewer)
{
    RECT client = {};
    GetClientRect(viewer, &client);
    POINT p = {client.right / 2, client.bottom / 2};
    POINT screen = p;
    ClientToScreen(viewer, &screen);
    SetCursorPos(screen.x, screen.y);
    for (UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}) {
        SendMessageA(viewer, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(p.x, p.y));
        pumpMessages();
    }
}

class OleHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        document = new ScopedFile(uniqueTempPath(".htf"));
        writeDocument(document->path());
    }
    static void TearDownTestSuite() { delete document; }
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_TRUE(fileExists(document->path()));
        downloadsBefore = controlDownloads();
    }
    void TearDown() override { OleUninitialize(); }

    // The control from the module, src given as the page's parameter, in place.
    void embedFromModule(OleHost& host, const std::wstring& page = L"")
    {
        host.setPage(page);
        host.parameters().set(L"src", toFileUrl(document->path()));
        ASSERT_EQ(host.createFromModule(besideProgram("ROZERADO.DLL"), CLSID_RAVOVavIrezCtrl), S_OK);
        ASSERT_EQ(host.embed(), S_OK);
        pumpMessages();
    }

    static ScopedFile* document;
    size_t downloadsBefore = 0;
};

ScopedFile* OleHostTest::document = nullptr;

TEST_F(OleHostTest, ShowsTheDownloadedSourceInPlace)
{
    OleHost host(kWidth, kHeight);
    embedFromModule(host);
    EXPECT_TRUE(host.site().inPlaceActive());
    EXPECT_EQ(controlDownloads(), downloadsBefore + 1);
    HWND control = host.controlWindow();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), host.hwnd());
    RECT area = {};
    GetClientRect(control, &area);
    EXPECT_EQ(area.right, kWidth);
    EXPECT_EQ(area.bottom, kHeight);
    const Capture shown = captureClient(host.viewerWindow());
    EXPECT_GT(count(shown.pixels, kBlue), 10000);
    EXPECT_GT(count(shown.pixels, kRed), 10000);

    host.close();
    EXPECT_EQ(controlDownloads(), downloadsBefore);
    // The control let go of everything it took from the container.
    EXPECT_EQ(host.site().references(), 1);
    EXPECT_EQ(host.parameters().references(), 1);
    EXPECT_EQ(host.browser().references(), 1);
}

TEST_F(OleHostTest, HotspotClickNavigatesTheTopLevelBrowserFromTheServerRoot)
{
    struct Case {
        const wchar_t* page;
        const wchar_t* root;   // scheme, host and port of the page
    } cases[] = {
        {L"http://www.example.com/dir/page.htm?q=1", L"http://www.example.com:80"},
        {L"http://user:secret@www.example.com:81/dir/page.htm#part", L"http://www.example.com:81"},
        {L"https://secure.example.org/a/b/", L"https://secure.example.org:443"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.page, c.page + wcslen(c.page)));
        OleHost host(kWidth, kHeight);
        embedFromModule(host, c.page);
        ASSERT_NE(host.viewerWindow(), nullptr);
        clickMiddle(host.viewerWindow());
        const std::vector<RecordedNavigation>& navigations = host.browser().navigations;
        ASSERT_EQ(navigations.size(), 1u);
        EXPECT_EQ(navigations[0].url, std::wstring(c.root) + kTemplateResult);
        EXPECT_EQ(navigations[0].urlType, VT_BSTR);
        EXPECT_EQ(navigations[0].frame, L"_self");
        EXPECT_EQ(navigations[0].flagsType, VT_I4);
        EXPECT_EQ(navigations[0].flags, 0);
        host.close();
        EXPECT_EQ(host.browser().references(), 1);
    }
}

TEST_F(OleHostTest, DrawingRendersWhatTheViewerShows)
{
    OleHost host(kWidth, kHeight);
    embedFromModule(host);
    Canvas canvas(kWidth, kHeight);
    ASSERT_EQ(host.drawInto(canvas), S_OK);
    long blueX = 0, redX = 0;
    int blue = 0, red = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned pixel = canvas.pixel(x, y);
            if (pixel == kBlue)
                ++blue, blueX += x;
            else if (pixel == kRed)
                ++red, redX += x;
        }
    // Both halves of the document, the blue one on the left.
    ASSERT_GT(blue, 10000);
    ASSERT_GT(red, 10000);
    EXPECT_LT(blueX / blue, redX / red);
}

// The download lives as long as the control: the control's window may be
// made again (deactivation and activation) and shows it once more.
TEST_F(OleHostTest, DestroyingTheContainerWindowKeepsTheDownloadUntilTheControlGoes)
{
    OleHost host(kWidth, kHeight);
    embedFromModule(host);
    ASSERT_EQ(controlDownloads(), downloadsBefore + 1);
    DestroyWindow(host.hwnd());
    pumpMessages();
    EXPECT_EQ(host.hwnd(), nullptr);
    EXPECT_EQ(controlDownloads(), downloadsBefore + 1);
    host.close();
    EXPECT_EQ(controlDownloads(), downloadsBefore);
    EXPECT_EQ(host.site().references(), 1);
}

// A host deactivates the control (its window goes) and activates it again:
// the document shows again, without a message box.
TEST_F(OleHostTest, ReactivationShowsTheDocumentAgain)
{
    OleHost host(kWidth, kHeight);
    embedFromModule(host);
    DialogWatcher watcher;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        IOleInPlaceObject* inPlace = nullptr;
        ASSERT_EQ(host.control()->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)), S_OK);
        EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK);
        inPlace->Release();
        pumpMessages();
        EXPECT_EQ(host.controlWindow(), nullptr);

        IOleObject* object = nullptr;
        ASSERT_EQ(host.control()->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)), S_OK);
        RECT position = {};
        GetClientRect(host.hwnd(), &position);
        EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &host.site(), 0, host.hwnd(), &position), S_OK);
        object->Release();
        pumpMessages();
        ASSERT_NE(host.viewerWindow(), nullptr);
        const Capture shown = captureClient(host.viewerWindow());
        EXPECT_GT(count(shown.pixels, kBlue), 10000);
        EXPECT_GT(count(shown.pixels, kRed), 10000);
    }
    Sleep(300);   // let the watcher see a box that was already answered
    EXPECT_TRUE(watcher.seen().empty()) << watcher.seen()[0].caption << ": " << watcher.seen()[0].text;
    host.close();
    EXPECT_EQ(controlDownloads(), downloadsBefore);
}

// A host asking the control to draw itself gets the part the viewer shows,
// and the user keeps the zoom and scroll position (the download is read
// again all the same).
TEST_F(OleHostTest, HostDrawingKeepsTheUsersZoomAndGetsTheVisiblePart)
{
    // 2000 x 1500, left half blue, right half red: at 1:1 the window shows
    // one colour, depending on the scroll position.
    ScopedFile wide(uniqueTempPath(".htf"));
    ASSERT_TRUE(writeTiffFixture(wide.path(), twoColourFixture(2000, 1500, kBlue, kRed)));
    struct Case {
        int scrollTo;
        unsigned shown, hidden;
    } cases[] = {{0, kBlue, kRed}, {1200, kRed, kBlue}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scrollTo);
        OleHost host(kWidth, kHeight);
        host.parameters().set(L"src", toFileUrl(wide.path()));
        ASSERT_EQ(host.createFromModule(besideProgram("ROZERADO.DLL"), CLSID_RAVOVavIrezCtrl), S_OK);
        ASSERT_EQ(host.embed(), S_OK);
        pumpMessages();
        HWND viewer = host.viewerWindow();
        ASSERT_NE(viewer, nullptr);
        SendMessageA(host.controlWindow(), WM_COMMAND, kActualSizeCommand, 0);
        SendMessageA(viewer, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, c.scrollTo), 0);
        pumpMessages();
        ASSERT_EQ(count(captureClient(viewer).pixels, c.hidden), 0);

        Canvas canvas(kWidth, kHeight);
        ASSERT_EQ(host.drawInto(canvas), S_OK);
        pumpMessages();
        int shown = 0, hidden = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                shown += canvas.pixel(x, y) == c.shown;
                hidden += canvas.pixel(x, y) == c.hidden;
            }
        EXPECT_GT(shown, 50000);
        EXPECT_EQ(hidden, 0) << "the host got more than the visible part";
        // The viewer still shows 1:1 at the same place.
        EXPECT_EQ(GetScrollPos(viewer, SB_HORZ), c.scrollTo);
        const Capture after = captureClient(viewer);
        EXPECT_EQ(count(after.pixels, c.hidden), 0);
        EXPECT_GT(count(after.pixels, c.shown), 100000);
        host.close();
    }
}

TEST_F(OleHostTest, ProgramPrintsTheNavigationOfAClick)
{
    const std::wstring source = toFileUrl(document->path());
    const std::string command = "\"" + besideProgram("olehost.exe") + "\" --module \"" +
                                besideProgram("ROZERADO.DLL") + "\" --src " + std::string(source.begin(), source.end()) +
                                " --page http://www.example.com:81/dir/page.htm --size 400x340 --click 200,190 --quit";
    std::string output;
    ASSERT_EQ(runProgram(std::wstring(command.begin(), command.end()), &output), 0) << output;
    // One line (the program's standard output ends lines with CR LF).
    const std::string line = "Navigate2: http://www.example.com:81/servlets/ZevuRedor?ShtmlFile=815 target _self";
    const size_t at = output.find(line);
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.compare(at + line.size(), 2, "\r\n"), 0) << output;
    EXPECT_EQ(output.find("Navigate2", at + 1), std::string::npos) << output;
    EXPECT_EQ(output.find("dialog"), std::string::npos) << output;
    EXPECT_EQ(controlDownloads(), downloadsBefore);
}

// The control registered in the prefix (regsvr32) for the tests of this suite.
class RegisteredControl : public OleHostTest {
protected:
    static void SetUpTestSuite()
    {
        OleHostTest::SetUpTestSuite();
        registered = runProgram(L"regsvr32 /s \"" + ComModule::path() + L"\"") == 0;
        atl = LoadLibraryA("atl.dll");
        using WinInitFn = BOOL(WINAPI*)();
        auto init = reinterpret_cast<WinInitFn>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
        axInitialised = init && init();
        getControl = reinterpret_cast<GetControlFn>(
            reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
    }
    static void TearDownTestSuite()
    {
        runProgram(L"regsvr32 /s /u \"" + ComModule::path() + L"\"");
        OleHostTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        OleHostTest::SetUp();
        ASSERT_TRUE(registered);
    }

    using GetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);
    static bool registered;
    static bool axInitialised;
    static HMODULE atl;
    static GetControlFn getControl;
};

bool RegisteredControl::registered = false;
bool RegisteredControl::axInitialised = false;
HMODULE RegisteredControl::atl = nullptr;
RegisteredControl::GetControlFn RegisteredControl::getControl = nullptr;

TEST_F(RegisteredControl, ProgIdInTheStandInContainerShowsTheSrcParameter)
{
    OleHost host(kWidth, kHeight);
    host.parameters().set(L"src", toFileUrl(document->path()));
    ASSERT_EQ(host.createRegistered(kProgId), S_OK);
    ASSERT_EQ(host.embed(), S_OK);
    pumpMessages();
    EXPECT_GT(count(captureClient(host.viewerWindow()).pixels, kBlue), 10000);
}

TEST_F(RegisteredControl, RuntimeContainerWindowCreatesTheControlByProgIdOrClsid)
{
    ASSERT_TRUE(axInitialised);
    ASSERT_NE(getControl, nullptr);
    wchar_t clsid[64] = {};
    StringFromGUID2(CLSID_RAVOVavIrezCtrl, clsid, 64);
    for (const std::wstring& name : {std::wstring(kProgId), std::wstring(clsid)}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        TestHostWindow top(kWidth, kHeight);
        HWND axWindow = CreateWindowExW(0, L"AtlAxWin", name.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                        top.hwnd(), nullptr, nullptr, nullptr);
        ASSERT_NE(axWindow, nullptr);
        IUnknown* control = nullptr;
        ASSERT_EQ(getControl(axWindow, &control), S_OK);
        IRAVOVavIrezCtrl* ctrl = nullptr;
        control->QueryInterface(IID_IRAVOVavIrezCtrl, reinterpret_cast<void**>(&ctrl));
        control->Release();
        ASSERT_NE(ctrl, nullptr);
        const std::wstring source = toFileUrl(document->path());
        BSTR value = SysAllocString(source.c_str());
        EXPECT_EQ(ctrl->put_src(value), S_OK);
        SysFreeString(value);
        pumpMessages();
        EXPECT_EQ(controlDownloads(), downloadsBefore + 1);

        HWND controlWindow = GetWindow(axWindow, GW_CHILD);
        ASSERT_NE(controlWindow, nullptr);
        RedrawWindow(controlWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pumpMessages();
        POINT inView = {kWidth / 2, kHeight / 2};
        HWND viewer = ChildWindowFromPoint(controlWindow, inView);
        ASSERT_TRUE(viewer && viewer != controlWindow);
        EXPECT_GT(count(captureClient(viewer).pixels, kBlue), 10000);

        DestroyWindow(axWindow);
        pumpMessages();
        // The download goes with the control.
        ctrl->Release();
        EXPECT_EQ(controlDownloads(), downloadsBefore);
    }
}

} // namespace
