#include "BrowserNavigation.h"
#include "BrowserStandIns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The chain a control's client site leads to: site -> top-level browser's
// provider -> web browser. Each link can be taken away.
struct BrowserChain {
    StandInBrowser browser;
    StandInServiceProvider topLevel{kTestSidWebBrowserApp, &browser};
    StandInServiceProvider site{kTestSidTopLevelBrowser, &topLevel};

    void expectNothingKept() const
    {
        EXPECT_EQ(browser.references(), 1);
        EXPECT_EQ(topLevel.references(), 1);
        EXPECT_EQ(site.references(), 1);
    }
};

std::wstring repeated(wchar_t c, size_t n) { return std::wstring(n, c); }

TEST(NavigateViaBrowser, AbsoluteUrlFromTheLocationsSchemeHostAndPort)
{
    struct Case {
        const wchar_t* location;
        const char* relativeUrl;
        const char* frame;
        const wchar_t* url;
        const wchar_t* navigatedFrame;
    };
    const Case cases[] = {
        {L"http://www.example.com/plans/floor.html", "/servlets/ZevuRedor?ShtmlFile=815", "_self",
         L"http://www.example.com:80/servlets/ZevuRedor?ShtmlFile=815", L"_self"},
        {L"http://www.example.com:81/plans/", "/a?b=1", "content",
         L"http://www.example.com:81/a?b=1", L"content"},
        {L"https://secure.example.com/x", "/y", "_top", L"https://secure.example.com:443/y", L"_top"},
        {L"http://www.example.com:80/", "/y", "_self", L"http://www.example.com:80/y", L"_self"},
        // Path, query, fragment, user name and password are not carried over.
        {L"http://jo:secret@intra.example.com:8080/dir/page.htm?q=7#top", "/servlets/x", "_self",
         L"http://intra.example.com:8080/servlets/x", L"_self"},
        // A relative URL without "/" is taken from the server root, never run
        // into the port.
        {L"http://www.example.com/dir/page.htm", "other.htm?r=1", "_self",
         L"http://www.example.com:80/other.htm?r=1", L"_self"},
        // The frame name goes to the browser as it stands, also an empty one.
        {L"http://www.example.com/", "/z", "", L"http://www.example.com:80/z", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relativeUrl);
        BrowserChain chain;
        chain.browser.location = c.location;
        EXPECT_TRUE(navigateViaBrowser(&chain.site, c.relativeUrl, c.frame));
        ASSERT_EQ(chain.browser.navigations.size(), 1u);
        const RecordedNavigation& n = chain.browser.navigations[0];
        EXPECT_EQ(n.urlType, VT_BSTR);
        EXPECT_EQ(n.url, c.url);
        EXPECT_EQ(n.flagsType, VT_I4);
        EXPECT_EQ(n.flags, 0);
        EXPECT_EQ(n.frameType, VT_BSTR);
        EXPECT_EQ(n.frame, c.navigatedFrame);
        EXPECT_TRUE(n.postDataNull);
        EXPECT_TRUE(n.headersNull);
        chain.expectNothingKept();
    }
}

TEST(NavigateViaBrowser, NoNavigationWhenTheBrowserCannotBeReachedOrCracked)
{
    const std::wstring longest = L"http://www.example.com/" + repeated(L'a', 1023 - 23);
    const std::wstring tooLong = longest + L"a";
    const std::wstring farTooLong = longest + repeated(L'b', 3000);
    ASSERT_EQ(longest.size(), 1023u);

    enum Missing { Nothing, SiteProvider, TopLevelService, WebBrowser, NoClientSite };
    struct Case {
        const char* what;
        Missing missing;
        const wchar_t* location;
        HRESULT locationResult;
        const char* relativeUrl;
        bool navigates;
    };
    const Case cases[] = {
        {"no client site", NoClientSite, L"http://h.example.com/", S_OK, "/x", false},
        {"site without a service provider", SiteProvider, L"http://h.example.com/", S_OK, "/x", false},
        {"no top-level browser", TopLevelService, L"http://h.example.com/", S_OK, "/x", false},
        {"no web browser", WebBrowser, L"http://h.example.com/", S_OK, "/x", false},
        {"empty relative URL", Nothing, L"http://h.example.com/", S_OK, "", false},
        {"location call fails", Nothing, L"http://h.example.com/", E_FAIL, "/x", false},
        {"no location", Nothing, nullptr, S_OK, "/x", false},
        {"empty location", Nothing, L"", S_OK, "/x", false},
        {"not a URL", Nothing, L"floor plan", S_OK, "/x", false},
        // A host name the code page cannot spell exactly is not cracked into
        // its look-alike (a fullwidth "e" would become "e").
        {"fullwidth letter in the host", Nothing, L"http://www.\xFF45xample.com/", S_OK, "/x", false},
        {"1024 characters", Nothing, tooLong.c_str(), S_OK, "/x", false},
        {"4000 characters", Nothing, farTooLong.c_str(), S_OK, "/x", false},
        {"1023 characters", Nothing, longest.c_str(), S_OK, "/x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInBrowser browser;
        browser.location = c.location;
        browser.locationResult = c.locationResult;
        StandInServiceProvider topLevel(c.missing == WebBrowser ? GUID_NULL : kTestSidWebBrowserApp, &browser);
        StandInServiceProvider site(c.missing == TopLevelService ? GUID_NULL : kTestSidTopLevelBrowser,
                                    &topLevel, c.missing != SiteProvider);
        IUnknown* clientSite = c.missing == NoClientSite ? nullptr : &site;

        EXPECT_EQ(navigateViaBrowser(clientSite, c.relativeUrl, "_self"), c.navigates);
        EXPECT_EQ(browser.navigations.size(), c.navigates ? 1u : 0u);
        if (c.navigates) {
            EXPECT_EQ(browser.navigations[0].url, L"http://www.example.com:80/x");
        }
        EXPECT_EQ(browser.references(), 1);
        EXPECT_EQ(topLevel.references(), 1);
        EXPECT_EQ(site.references(), 1);
    }
}

}  // namespace
