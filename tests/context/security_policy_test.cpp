// The page's content-security policy: what the generator finds in the interface files, how
// the policy is made from it, and that it says what the interface rules ask of it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "context/config.hpp"
#include "context/embedded_table.hpp"
#include "context/security_policy.hpp"

namespace voz::context::detail {
extern const FileTable kFixtureTable;
}

namespace {

using namespace voz::context;

// directive name -> its sources, as one text
std::map<std::string, std::string> directives(const std::string& policy) {
  std::map<std::string, std::string> out;
  std::stringstream in(policy);
  std::string part;
  while (std::getline(in, part, ';')) {
    std::size_t b = part.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    part = part.substr(b);
    std::size_t sp = part.find(' ');
    out[part.substr(0, sp)] = sp == std::string::npos ? "" : part.substr(sp + 1);
  }
  return out;
}

TEST(SecurityPolicy, GeneratorFindsInlineScriptsAndTheBuiltInAddresses) {
  // hashes of the fixture page's two inline scripts (computed apart from the generator); the
  // scripts with a src attribute have none
  const PolicySources s = policy_sources_of(detail::kFixtureTable);
  EXPECT_EQ(s.script_hashes, (std::vector<std::string>{"sha256-YeCeZjd5wOuT3MzH6MaymxQJu8NegDMuSnpiolKZYCM=",
                                                       "sha256-8QJ2SmskTw0nGavvP8lhC99qQR0kOI+14lpNKs7L/qc="}));
  EXPECT_EQ(s.sign_in_url, "https://auth.example.org/");
  EXPECT_EQ(s.gateway_url, "https://gateway.example.org:8443/v1");
}

// Kept in step with the interface rules: own origin, the start-up script by hash, the asset
// scheme, data/blob images, https images, connections only to the gateway and sign-in
// addresses, workers only from the page's own files; and nothing that runs foreign code.
TEST(SecurityPolicy, AllowsWhatThePageNeedsAndNothingThatRunsForeignCode) {
  auto d = directives(compose_content_security_policy(policy_sources_of(detail::kFixtureTable)));
  EXPECT_EQ(d["default-src"], "'self'");
  EXPECT_EQ(d["script-src"],
            "'self' 'sha256-YeCeZjd5wOuT3MzH6MaymxQJu8NegDMuSnpiolKZYCM=' "
            "'sha256-8QJ2SmskTw0nGavvP8lhC99qQR0kOI+14lpNKs7L/qc='");
  EXPECT_EQ(d["img-src"], "'self' vozododer-asset: data: blob: https:");
  EXPECT_EQ(d["connect-src"], "'self' vozododer-asset: https://auth.example.org https://gateway.example.org:8443");
  EXPECT_EQ(d["worker-src"], "'self'");
  EXPECT_EQ(d["frame-src"], "vozododer-asset:");
  EXPECT_EQ(d["object-src"], "'none'");
  EXPECT_EQ(d["base-uri"], "'none'");
  EXPECT_EQ(d["form-action"], "'none'");
  for (const auto& [name, sources] : d) {
    EXPECT_EQ(sources.find("unsafe-eval"), std::string::npos) << name;
    EXPECT_EQ(sources.find('*'), std::string::npos) << name;
    if (name != "style-src") {
      EXPECT_EQ(sources.find("unsafe-inline"), std::string::npos) << name;
    }
  }

  // without configured services the page connects only to itself and its assets
  auto bare = directives(compose_content_security_policy({{"sha256-AAAA"}, "", ""}));
  EXPECT_EQ(bare["connect-src"], "'self' vozododer-asset:");
  EXPECT_EQ(bare["script-src"], "'self' 'sha256-AAAA'");
}

TEST(SecurityPolicy, AddressesThatCouldBendThePolicyAreLeftOut) {
  struct Case {
    const char* url;
    const char* origin;  // nullptr: left out
  } cases[] = {
      {"https://gateway.example.org/v1/chat", "https://gateway.example.org"},
      {"HTTP://Localhost:11434", "http://localhost:11434"},
      {"https://[::1]:8443/x", "https://[::1]:8443"},
      {"https://example.org?q=1", "https://example.org"},
      {"", nullptr},
      {"gateway.example.org", nullptr},
      {"wss://example.org", nullptr},
      {"javascript:alert(1)", nullptr},
      {"https://example.org; script-src *", nullptr},
      {"https://example.org/'unsafe-eval'", nullptr},
      {"https://example.org/a,b", nullptr},
      {"https://exa mple.org", nullptr},
      {"https://example.org:99999", nullptr},
      {"https://user@example.org", nullptr},
      {"https://*.example.org", nullptr},
  };
  for (const auto& c : cases) {
    auto o = web_origin(c.url);
    if (c.origin) {
      ASSERT_TRUE(o) << c.url;
      EXPECT_EQ(*o, c.origin);
    } else {
      EXPECT_FALSE(o) << c.url << " gave " << o.value_or("");
    }
  }
  auto d = directives(compose_content_security_policy(
      {{"sha256-AAAA", "sha256-x' 'unsafe-inline"}, "https://a.example.org; script-src *", "https://b.example.org"}));
  EXPECT_EQ(d["connect-src"], "'self' vozododer-asset: https://b.example.org");
  EXPECT_EQ(d["script-src"], "'self' 'sha256-AAAA'");
}

TEST(SecurityPolicy, EveryFileOfThePageIsSentWithIt) {
  const auto& headers = page_response_headers();
  std::map<std::string, std::string> h(headers.begin(), headers.end());
  EXPECT_EQ(h["Content-Security-Policy"], content_security_policy());
  EXPECT_EQ(h["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(builtin_config().content_security_policy, content_security_policy());
  // the application's own entry page has a start-up script, and the policy names its hash
  const PolicySources s = policy_sources_of(detail::kEmbeddedTable);
  ASSERT_FALSE(s.script_hashes.empty());
  for (const auto& hash : s.script_hashes)
    EXPECT_NE(content_security_policy().find("'" + hash + "'"), std::string::npos) << hash;
}

}  // namespace
