// The interface's public settings given at start: the settings module the page reads and the
// headers its files go out with, as a build with those settings would serve them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "context/public_settings.hpp"
#include "context/security_policy.hpp"

namespace {

using namespace voz::context;

// Turns four public settings into what the page is served with: the text of a JavaScript module
// exporting them, and headers whose policy lists the origins the page may connect to. settings
// builds the four in the order the module prints them, with the flag true for the two addresses
// that go into connect-src. connect_sources picks that list back out of the headers for
// comparison. The last test checks the other way in, where the same settings are taken from the
// environment.
std::vector<PublicSetting> settings(std::string auth, std::string key, std::string gateway, std::string confirm) {
  return {{"PUBLIC_VOZODODER_AUTH_URL", true, std::move(auth)},
          {"PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY", false, std::move(key)},
          {"PUBLIC_VOZODODER_AI_GATEWAY_URL", true, std::move(gateway)},
          {"PUBLIC_VOZODODER_AUTH_CONFIRM_URL", false, std::move(confirm)}};
}

// Returns the sources without the directive's name, up to the next semicolon or the end of the
// policy. If the header is absent, the map gives an empty policy and the result is "(none)", which
// matches no expected list.
std::string connect_sources(const PageSettings& page) {
  std::map<std::string, std::string> h(page.headers.begin(), page.headers.end());
  const std::string& policy = h["Content-Security-Policy"];
  const std::size_t at = policy.find("connect-src ");
  if (at == std::string::npos) return "(none)";
  const std::size_t from = at + std::string("connect-src ").size();
  return policy.substr(from, policy.find(';', from) - from);
}

TEST(PublicSettings, ServedAsTheModuleAndAllowedByThePolicy) {
  struct Case {
    std::vector<PublicSetting> given;
    std::string connect;  // the policy's connect-src
    std::string module;
  } cases[] = {
      {settings("http://127.0.0.1:4000/auth", "sb_publishable_x", "https://gw.example.org/v1",
                "https://example.org/confirm"),
       "'self' vozododer-asset: http://127.0.0.1:4000 https://gw.example.org",
       R"(export const env={PUBLIC_VOZODODER_AUTH_URL:"http://127.0.0.1:4000/auth",PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY:"sb_publishable_x",PUBLIC_VOZODODER_AI_GATEWAY_URL:"https://gw.example.org/v1",PUBLIC_VOZODODER_AUTH_CONFIRM_URL:"https://example.org/confirm"})"},
      // the page trims what it reads; a value is never able to end the module's string
      {settings(" http://127.0.0.1:4000 ", "a\"b\\", "", ""), "'self' vozododer-asset: http://127.0.0.1:4000",
       R"(export const env={PUBLIC_VOZODODER_AUTH_URL:" http://127.0.0.1:4000 ",PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY:"a\"b\\",PUBLIC_VOZODODER_AI_GATEWAY_URL:"",PUBLIC_VOZODODER_AUTH_CONFIRM_URL:""})"},
      // one service at both addresses is allowed once
      {settings("http://127.0.0.1:4000/auth", "", "http://127.0.0.1:4000/gateway", ""),
       "'self' vozododer-asset: http://127.0.0.1:4000",
       R"(export const env={PUBLIC_VOZODODER_AUTH_URL:"http://127.0.0.1:4000/auth",PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY:"",PUBLIC_VOZODODER_AI_GATEWAY_URL:"http://127.0.0.1:4000/gateway",PUBLIC_VOZODODER_AUTH_CONFIRM_URL:""})"},
      {settings("", "", "", ""), "'self' vozododer-asset:",
       R"(export const env={PUBLIC_VOZODODER_AUTH_URL:"",PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY:"",PUBLIC_VOZODODER_AI_GATEWAY_URL:"",PUBLIC_VOZODODER_AUTH_CONFIRM_URL:""})"},
  };
  for (const auto& c : cases) {
    auto page = page_settings_of(c.given);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->module, c.module);
    EXPECT_EQ(connect_sources(*page), c.connect);
    // the rest of the page's headers, and its scripts' hashes, stay as built
    std::map<std::string, std::string> h(page->headers.begin(), page->headers.end());
    EXPECT_EQ(h["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(h["Referrer-Policy"], "no-referrer");
    const std::string built = content_security_policy();
    // Compares everything before the style-src directive with the policy built without settings.
    // The connect-src list changes with the settings, so it has to come after that point for this
    // to hold.
    EXPECT_EQ(h["Content-Security-Policy"].substr(0, h["Content-Security-Policy"].find("; style-src")),
              built.substr(0, built.find("; style-src")));
  }
}

TEST(PublicSettings, AnAddressThePolicyCannotNameIsRefusedByItsName) {
  struct Case {
    std::vector<PublicSetting> given;
    std::string refusal;
  } cases[] = {
      {settings("javascript:alert(1)", "", "", ""),
       "PUBLIC_VOZODODER_AUTH_URL is not an http or https address: javascript:alert(1)"},
      {settings("", "", "https://gw.example.org; script-src *", ""),
       "PUBLIC_VOZODODER_AI_GATEWAY_URL is not an http or https address"},
      {settings("ftp://127.0.0.1/", "", "", ""), "PUBLIC_VOZODODER_AUTH_URL is not an http or https address"},
  };
  for (const auto& c : cases) {
    auto page = page_settings_of(c.given);
    ASSERT_FALSE(page) << c.refusal;
    // The expected text only has to occur in the error, which may go on to quote the refused
    // value. The setting's name is part of it, so whoever starts the program can tell which one to
    // correct.
    EXPECT_NE(page.error().find(c.refusal), std::string::npos) << page.error();
  }
  // the confirmation page and the key are the page's to read, never connected to
  EXPECT_TRUE(page_settings_of(settings("", "not; an address", "", "vozododer://auth/confirm")));
}

TEST(PublicSettings, TakenFromTheEnvironmentByTheNamesTheBuildReads) {
  ::setenv("PUBLIC_VOZODODER_AUTH_URL", "http://127.0.0.1:4000", 1);
  ::setenv("PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY", "sb_publishable_y", 1);
  ::unsetenv("PUBLIC_VOZODODER_AI_GATEWAY_URL");
  ::unsetenv("PUBLIC_VOZODODER_AUTH_CONFIRM_URL");
  // The variables belong to the whole process, so the two that should be missing are removed first
  // in case the test was started with them. The two that were set are removed again before the
  // comparison, so that a failure leaves nothing behind for other tests.
  std::map<std::string, std::string> got;
  for (const auto& s : public_settings_from_environment()) got[std::string(s.name)] = s.value;
  ::unsetenv("PUBLIC_VOZODODER_AUTH_URL");
  ::unsetenv("PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY");
  // A variable that is not set still gives an entry, with an empty value. All four names are
  // therefore present, and the module can export each of them.
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"PUBLIC_VOZODODER_AUTH_URL", "http://127.0.0.1:4000"},
                                                     {"PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY", "sb_publishable_y"},
                                                     {"PUBLIC_VOZODODER_AI_GATEWAY_URL", ""},
                                                     {"PUBLIC_VOZODODER_AUTH_CONFIRM_URL", ""}}));
}

}  // namespace
