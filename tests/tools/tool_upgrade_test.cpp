// keygen and sign as a publisher runs them, checked with the client's own
// signature check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "net/upgrade_signature.h"
#include "tests/support/run_command.h"
#include "tests/support/sandbox.h"

namespace {

using testing_support::CommandResult;
using testing_support::RunCommand;

class ToolUpgradeTest : public testing_support::Sandbox {
 protected:
  static CommandResult Tool(const std::vector<std::string>& args) {
    return RunCommand(TOMERACK_TOOL_PATH, args);
  }
  UpgradeSignatureCheck Check(const std::string& public_key, const std::string& version,
                              const std::string& program, const std::string& signature) const {
    return VerifyUpgradeSignature(public_key, version, Sha256OfBytes(ReadFile(program)),
                                  ReadFile(signature));
  }
};

TEST_F(ToolUpgradeTest, KeygenAndSignMakeWhatTheClientAccepts) {
  CommandResult keygen = Tool({"keygen", Path("publisher.pem")});
  ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
  ASSERT_EQ(keygen.out.size(), 45u) << keygen.out;  // 44 Base64 characters and a line break
  const std::string public_key = keygen.out.substr(0, 44);
  struct stat info {};
  ASSERT_EQ(::stat(Path("publisher.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile("publisher.pem").rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

  WriteFile("dist/upgrade.exe", "#!/bin/sh\nexit 0\n");
  CommandResult sign = Tool({"sign", Path("publisher.pem"), Path("dist/upgrade.exe"), "1.10.0"});
  ASSERT_EQ(sign.exit_code, 0) << sign.err;
  EXPECT_EQ(ReadFile("dist/upgrade.sig").size(), kUpgradeSignatureBytes);
  EXPECT_EQ(Check(public_key, "1.10.0", "dist/upgrade.exe", "dist/upgrade.sig"),
            UpgradeSignatureCheck::kValid);
  // The signature covers the version text too, and only this key's holder
  // makes it.
  EXPECT_EQ(Check(public_key, "1.10.1", "dist/upgrade.exe", "dist/upgrade.sig"),
            UpgradeSignatureCheck::kMismatch);
  CommandResult other = Tool({"keygen", Path("other.pem")});
  ASSERT_EQ(other.exit_code, 0) << other.err;
  EXPECT_EQ(Check(other.out, "1.10.0", "dist/upgrade.exe", "dist/upgrade.sig"),
            UpgradeSignatureCheck::kMismatch);

  CommandResult to_out =
      Tool({"sign", Path("publisher.pem"), Path("dist/upgrade.exe"), "2.0", Path("two.sig")});
  ASSERT_EQ(to_out.exit_code, 0) << to_out.err;
  EXPECT_EQ(Check(public_key, "2.0", "dist/upgrade.exe", "two.sig"), UpgradeSignatureCheck::kValid);
}

TEST_F(ToolUpgradeTest, RefusalsAndWrongUsage) {
  ASSERT_EQ(Tool({"keygen", Path("publisher.pem")}).exit_code, 0);
  const std::string key = ReadFile("publisher.pem");
  WriteFile("upgrade.exe", "program");
  WriteFile("not-a-key.pem", "hello");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* why;  // on stderr
  };
  const Case cases[] = {
      {{"keygen", Path("publisher.pem")}, 1, "exists; not replaced"},
      {{"sign", Path("publisher.pem"), Path("upgrade.exe"), "1.0-beta"}, 1, "not dotted numbers"},
      {{"sign", Path("not-a-key.pem"), Path("upgrade.exe"), "1.0"}, 1, "no Ed25519 private key"},
      {{"sign", Path("missing.pem"), Path("upgrade.exe"), "1.0"}, 1, "cannot read"},
      {{"sign", Path("publisher.pem"), Path("missing.exe"), "1.0"}, 1, "cannot read"},
      {{"keygen"}, 2, "usage: tomerack-tool keygen"},
      {{"sign", Path("publisher.pem"), Path("upgrade.exe")}, 2, "usage: tomerack-tool sign"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    CommandResult r = Tool(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(ReadFile("publisher.pem"), key);
  EXPECT_FALSE(Exists("upgrade.sig"));

  CommandResult help = Tool({"--help"});
  EXPECT_NE(help.out.find("keygen PRIVATE-KEY-FILE"), std::string::npos);
  EXPECT_NE(help.out.find("sign PRIVATE-KEY-FILE PROGRAM VERSION [OUT]"), std::string::npos);
}

}  // namespace
