#include "browser/trusted_pages.h"

#include <gtest/gtest.h>

#include "config/parameter_store.h"
#include "tests/browser/browser_fixture.h"

namespace {

struct Case {
  const char* url;
  bool trusted;
};

void ExpectDecisions(const TrustedPages& pages, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(pages.IsTrusted(c.url), c.trusted);
  }
}

TEST(TrustedPages, WebTrustIsAnOriginNotAHost) {
  TrustedPages pages;
  pages.Configure(
      "/opt/tr", "http://portal.example:8080/start",
      {"books.example", "data.example:81", "https://secure.example:8443", "http://[::1]:8080/x",
       "Upper.Example.", "http://$SERVER$/", "bad host", "ftp://files.example/"});
  ExpectDecisions(pages, {
                             // Userinfo, backslashes and encoded separators never name the host.
                             {"http://portal.example@evil.net:8080/", false},
                             {"http://portal.example:8080@evil.net/", false},
                             {"http://evil.net\\@portal.example:8080/", false},
                             {"http://portal.example%40evil.net:8080/", false},
                             {"http://portal.example%2Fevil:8080/", false},
                             {"http://[::1]@evil.net:8080/", false},
                             {"http://books.example.evil.net/", false},
                             {"http://evil.net/?books.example", false},
                             {"http://evil.net/#@books.example", false},
                             {"http:books.example", false},
                             {"http://books.example:99999/", false},
                             {"http://books.example:8a/", false},
                             {"http://books..example/", false},
                             {"http://files.example/", false},
                             {"http://%24SERVER%24/", false},
                             // Scheme and port are part of the origin.
                             {"https://portal.example:8080/", false},
                             {"http://portal.example/", false},
                             {"http://books.example:8080/", false},
                             {"http://data.example/", false},
                             {"http://secure.example:8443/", false},
                             {"https://secure.example/", false},
                             {"http://[::1]/", false},
                             {"http://[::1]:8081/", false},
                             {"http://[::2]:8080/", false},
                             {"data:text/html,hi", false},
                             {"about:blank", false},
                             {"javascript:alert(1)", false},
                             {"ftp://books.example/", false},
                             {"books.example", false},
                             {"", false},
                             // The trusted ones, however they are written.
                             {"http://portal.example:8080/other", true},
                             {"HTTP://PORTAL.Example:8080/", true},
                             {"http://portal.example.:8080/", true},
                             {"http://portal%2Eexample:8080/", true},
                             {"http://user:pw@portal.example:8080/", true},
                             {"http://books.example/", true},
                             {"https://books.example:443/", true},
                             {"http://books.example:/", true},
                             {"http://data.example:81/", true},
                             {"https://data.example:81/", true},
                             {"https://secure.example:8443/a?b#c", true},
                             {"http://[::1]:8080/", true},
                             {"http://upper.example/", true},
                         });
}

TEST(TrustedPages, LocalTrustIsTheShippedPagesAndTheStartPage) {
  // Literals are GBK in this build, as Configure takes them.
  const std::string dir = "/opt/数字教材";
  const std::string url_dir = "file:///opt/%E6%95%B0%E5%AD%97%E6%95%99%E6%9D%90";
  TrustedPages pages;
  pages.Configure(dir, "/srv/start.html", {});
  std::vector<Case> cases = {
      {"/DTM/../download/x.html", false},
      {"/DTM/%2E%2E/download/x.html", false},
      {"/DTM/.%2e/download/x.html", false},
      {"/DTM/..%2Fdownload%2Fx.html", false},
      {"/DTM%2F..%2Fdownload/x.html", false},
      {"/DTM\\..\\download\\x.html", false},
      {"/DTM/..%5Cdownload/x.html", false},
      {"/DTM/a%00.html", false},
      {"/download/x.html", false},
      {"/temp/x.html", false},
      {"/data/x.html", false},
      {"/log/x.html", false},
      {"/system/x.html", false},
      {"/index.html", false},
      {"/DTMx/a.html", false},
      {"/dtm/a.html", false},
      {"/DTM", false},
      {"/DTM/", false},
      {"/DTM/Index.html", true},
      {"/DTM/./sub/../Index.html", true},
      {"/DTM%2FIndex.html", true},
      {"/%44TM/Index.html?x=1#top", true},
  };
  for (auto& c : cases) {
    std::string url = url_dir + c.url;
    SCOPED_TRACE(url);
    EXPECT_EQ(pages.IsTrusted(url), c.trusted);
    EXPECT_EQ(pages.IsTrustedLocalFile(url), c.trusted);
  }
  ExpectDecisions(pages, {
                             {"file://otherhost/opt/x/DTM/a.html", false},
                             {"file:///srv/other.html", false},
                             {"file:///srv/start.html/../other.html", false},
                             {"file:///srv/start.html.bak", false},
                             {"file:///srv/start.html", true},
                             {"file://localhost/srv/./start.html", true},
                         });
}

TEST(TrustedPages, PageContentOpensNoLocalAddressUnlessItIsATrustedLocalPage) {
  TrustedPages pages;
  pages.Configure("/opt/tr", "", {"portal.example"});
  const char* trusted_file = "file:///opt/tr/DTM/Index.html";
  const char* stranger_file = "file:///opt/tr/download/x.html";
  const char* trusted_web = "http://portal.example/";
  struct Navigation {
    const char* asking;
    const char* target;
    bool allowed;
  };
  const Navigation cases[] = {
      {trusted_web, "file:///opt/tr/DTM/Index.html", false},
      {trusted_web, "file:///etc/passwd", false},
      {stranger_file, "file:///opt/tr/DTM/Index.html", false},
      {stranger_file, "data:text/html,x", false},
      {"http://evil.net/", "FILE:///etc/passwd", false},
      {"http://evil.net/", "blob:http://evil.net/1", false},
      {"", "file:///etc/passwd", false},
      {"http://evil.net/", "about:blank", true},
      {"http://evil.net/", "https://anywhere.example/", true},
      {stranger_file, "http://evil.net/", true},
      {trusted_file, "file:///opt/tr/download/x.html", true},
      {trusted_file, "data:text/html,x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.asking) + " -> " + c.target);
    EXPECT_EQ(pages.PageMayLoad(c.asking, c.target), c.allowed);
  }
}

TEST(TrustedPages, SchemesAreTellingApartFromRelativeAddresses) {
  const struct {
    const char* text;
    bool scheme;
  } cases[] = {
      {"list.html?t=12:30", false}, {"a/b:c", false},     {"#x:y", false},
      {"C:\\books\\a.html", false}, {"1http://x", false}, {"second.html", false},
      {"http://x/", true},          {"file:///a", true},  {"about:blank", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HasUrlScheme(c.text), c.scheme) << c.text;
}

TEST(TrustedPages, PlaceholdersAreFilledWithEveryServerOfTheirKind) {
  const std::string list =
      "app#a#b#10#app1.example:8080;dat#a#b#5#dat1.example;app#a#b#1#app2.example;"
      "app#a#b#0#idle.example;app#short;cor#a#b#3#core.example";
  EXPECT_EQ(EveryServerFilling("http://$SERVER$/api", list),
            (std::vector<std::string>{"http://app1.example:8080/api", "http://app2.example/api"}));
  EXPECT_EQ(EveryServerFilling("http://$SERVER_DATA$/$SERVER$", list),
            (std::vector<std::string>{"http://dat1.example/app1.example:8080",
                                      "http://dat1.example/app2.example"}));
  EXPECT_EQ(EveryServerFilling("http://$SERVER_CORE$/", "app#a#b#1#x"), std::vector<std::string>{});
  EXPECT_EQ(EveryServerFilling("http://plain.example/", ""),
            std::vector<std::string>{"http://plain.example/"});
}

TEST(TrustedPages, PatternsCoverTheTrustedSet) {
  TrustedPages pages;
  pages.Configure("/opt/a b", "/srv/start.html", {"host.example", "https://h.example:8443"});
  EXPECT_EQ(pages.Patterns(),
            (std::vector<std::string>{"file:///opt/a%20b/DTM/*", "file:///srv/start.html",
                                      "http://host.example/*", "https://h.example/*",
                                      "https://host.example/*"}));
}

class CurrentTrust : public testing_support::BrowserFixture {};

TEST_F(CurrentTrust, NamedAddressesEveryServerAndTheIniOnly) {
  SetParameter("wwwhome", "http://www.service.example/home");
  SetParameter("url_getTomeRack", "http://$SERVER$/api");
  SetParameter("wwwhome_data", "https://$SERVER_DATA$:8443/d");
  SetParameter("UpgradeURL", "file:///tmp/up.html");
  SetParameter("serverlist",
               "app#a#b#10#app1.example:8080;app#a#b#1#app2.example;dat#a#b#5#dat1.example;"
               "short#x");
  // What a page can store with SetGlobalPara extends nothing.
  SetParameter("x", "http://evil.example/");
  SetParameter("homepage", "https://evil2.example/");
  WriteInstanceIni(
      "[system]\ntrusted_hosts=extra.example; more.example:9000, https://full.example:8443\n");
  TrustedPages pages = CurrentTrustedPages();
  ExpectDecisions(pages, {
                             {"http://evil.example/", false},
                             {"https://evil2.example/", false},
                             {"http://dat1.example/", false},
                             {"https://dat1.example/", false},
                             {"https://app1.example:8080/", false},
                             {"http://short/", false},
                             {"http://extra.example:9000/", false},
                             {"https://full.example/", false},
                             {"file:///tmp/up.html", false},
                             {"http://www.service.example/", true},
                             {"http://app1.example:8080/", true},
                             {"http://app2.example/", true},
                             {"https://dat1.example:8443/", true},
                             {"http://extra.example/", true},
                             {"https://extra.example/", true},
                             {"http://more.example:9000/", true},
                             {"https://full.example:8443/", true},
                         });
  EXPECT_TRUE(pages.IsTrusted(FileUrlFromPath(dir() + "/DTM/Index.html")));
  EXPECT_FALSE(pages.IsTrusted(FileUrlFromPath(dir() + "/download/x.html")));
}

TEST_F(CurrentTrust, ARelativeStartPageIsTakenFromTheProgramDirectory) {
  SetParameter("startpage", "t/start.html");
  TrustedPages pages = CurrentTrustedPages();
  EXPECT_TRUE(pages.IsTrusted(FileUrlFromPath(dir() + "/t/start.html")));
  EXPECT_FALSE(pages.IsTrusted(FileUrlFromPath(dir() + "/t/other.html")));
  SetParameter("startpage", "http://portal.example:81/");
  pages = CurrentTrustedPages();
  EXPECT_TRUE(pages.IsTrusted("http://portal.example:81/x"));
  EXPECT_FALSE(pages.IsTrusted("http://portal.example/x"));
}

}  // namespace
