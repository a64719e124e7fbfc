// The key container of clsCryptAPI: created by the first operation and opened by every later one;
// natively a file in an owner-only store, under Wine an empty registry key of the user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#endif

#include "common/raised_error.h"
#include "cryptoapi/clsCryptAPI.h"
#include "tests/cryptoapi_fixture.h"

#ifndef _WIN32
#include "platform/key_container_native.h"
#endif

namespace vantrel {
namespace {

using CryptApiContainer = CryptApiTest;

// The first operation runs on a store without the container, so its own create attempt leaves the
// container behind. The second service then meets it and has to take the path of a refused create
// followed by an open.
TEST_F(CryptApiContainer, FirstOperationCreatesLaterOnesOpenAfterTheCreateAttemptFails) {
  ScriptedCryptoService first(Call::kNone);
  clsCryptAPI(first).EncryptString(u"abc", u"key");
#ifndef _WIN32
  // The native store is new for this test, so the create attempt succeeds.
  EXPECT_EQ(first.log.front(), "Acquire(Oberzrnwq, 8)");
  // A successful create goes straight on to the hash, with no second acquire in between.
  EXPECT_EQ(first.log.at(1), "CreateHash");
#endif

  // The expected text comes from a separate object that does not use this service, so the log
  // below holds the calls of one operation only.
  ScriptedCryptoService second(Call::kNone);
  EXPECT_EQ(clsCryptAPI(second).EncryptString(u"abc", u"key"),
            clsCryptAPI().EncryptString(u"abc", u"key"));
  // The acquire with 8 is the create attempt and the one with 0 opens what exists. The key text
  // u"key" gives HashData(3) and u"abc" gives Encrypt(3, 3). Releases run in reverse order of
  // acquisition: key, hash, context.
  const std::vector<std::string> expected = {"Acquire(Oberzrnwq, 8)",
                                             "Acquire(Oberzrnwq, 0)",
                                             "CreateHash",
                                             "HashData(3)",
                                             "DeriveKey",
                                             "Encrypt(3, 3)",
                                             "DestroyKey",
                                             "DestroyHash",
                                             "ReleaseContext"};
  EXPECT_EQ(second.log, expected);
}

#ifdef _WIN32
TEST_F(CryptApiContainer, UnderWineTheContainerIsAnEmptyRegistryKeyOfTheUser) {
  // Wine's ntdll exports wine_get_version and the one in Windows does not, so its absence skips
  // the test.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
    GTEST_SKIP() << "the key store of Windows itself keeps its own layout";
  }
  clsCryptAPI().EncryptString(u"abc", u"key text");
  HKEY container = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Crypto\\RSA\\Oberzrnwq", 0, KEY_READ,
                          &container),
            ERROR_SUCCESS);
  // Both counts start at 1, so a query that left them unwritten could not pass as an empty key.
  DWORD subkeys = 1, values = 1;
  EXPECT_EQ(RegQueryInfoKeyA(container, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                             &values, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);  // no key pair: the session key lives only within one operation
  RegCloseKey(container);
}
#else
TEST_F(CryptApiContainer, NativeStoreIsOwnerOnlyEmptyAndKept) {
  clsCryptAPI cipher;
  cipher.EncryptString(u"abc", u"key text");
  // The empty key text reuses the remembered one. This second operation finds the container in
  // place, so the checks below hold after an open as well as after a create.
  cipher.DecryptString(u"abc", u"");

  const std::filesystem::path file = ContainerPath("Oberzrnwq");
  struct stat info {};
  // lstat reports a link itself, where stat would describe its target and let a symlink pass as a
  // regular file.
  ASSERT_EQ(lstat(file.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);  // no key material
  for (const auto& dir : {file.parent_path(), file.parent_path().parent_path()}) {
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
}

TEST_F(CryptApiContainer, NativeStoreNeverFollowsASymlinkAtTheContainerPath) {
  const std::filesystem::path file = ContainerPath("Oberzrnwq");
  // No operation has run yet in this test, so the directories must be made by hand before the link
  // can be placed.
  std::filesystem::create_directories(file.parent_path());
  const std::filesystem::path elsewhere = temp_.Root() / "elsewhere";
  { std::ofstream(elsewhere) << "not ours"; }
  std::filesystem::create_symlink(elsewhere, file);

  using platform::native::ContainerResult;
  // A link already occupies the name, so creating reports kExists, and opening fails instead of
  // reporting kMissing. Both acquire attempts of the operation below therefore fail and it raises.
  EXPECT_EQ(platform::native::CreateKeyContainer("Oberzrnwq"), ContainerResult::kExists);
  EXPECT_EQ(platform::native::OpenKeyContainer("Oberzrnwq"), ContainerResult::kFailed);
  clsCryptAPI cipher;
  try {
    cipher.EncryptString(u"abc", u"key text");
    ADD_FAILURE() << "the symlink was taken for the container";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Number(), 0x80040000u);
  }
  // The link must be neither replaced nor written through, so both it and its target's content are
  // checked.
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not ours");
}

TEST_F(CryptApiContainer, NativeStoreTightensItsOwnDirectoriesOnly) {
  const std::filesystem::path keys = ContainerPath("Oberzrnwq").parent_path();
  std::filesystem::create_directories(keys);
  // The modes are set explicitly because those create_directories gives depend on the umask.
  for (const auto& dir : {keys, keys.parent_path(), keys.parent_path().parent_path()}) {
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
  clsCryptAPI cipher;
  cipher.EncryptString(u"abc", u"key text");
  struct stat info {};
  for (const auto& dir : {keys, keys.parent_path()}) {
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
  // The data directory above the store is the user's to set.
  ASSERT_EQ(stat(keys.parent_path().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(CryptApiContainer, NativeStoreFallsBackToHomeAndKeepsTheNameInside) {
  const std::string fallback =
      (temp_.Root() / "home" / ".local" / "share" / "vantrel" / "keys").string();
  // The XDG base directory rules require an absolute path, so a relative value counts as unset.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(platform::native::KeyContainerDirectory(), fallback);
  unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(platform::native::KeyContainerDirectory(), fallback);

  using platform::native::ContainerResult;
  // The order matters: the name is missing until the first create, which makes the second create
  // report kExists and the last open succeed.
  EXPECT_EQ(platform::native::OpenKeyContainer("Oberzrnwq"), ContainerResult::kMissing);
  EXPECT_EQ(platform::native::CreateKeyContainer("Oberzrnwq"), ContainerResult::kOk);
  EXPECT_EQ(platform::native::CreateKeyContainer("Oberzrnwq"), ContainerResult::kExists);
  EXPECT_EQ(platform::native::OpenKeyContainer("Oberzrnwq"), ContainerResult::kOk);

  for (const char* name : {"", ".", "..", "../escape", "a/b", "a\\b", "tab\there"}) {
    EXPECT_EQ(platform::native::CreateKeyContainer(name), ContainerResult::kBadName) << name;
  }
  // At 256 characters the name is one past the usual 255-byte limit for a file name.
  EXPECT_EQ(platform::native::CreateKeyContainer(std::string(256, 'x')), ContainerResult::kBadName);
  // From the keys directory, "../escape" would land here, one level up.
  EXPECT_FALSE(
      std::filesystem::exists(temp_.Root() / "home" / ".local" / "share" / "vantrel" / "escape"));
}
#endif

}  // namespace
}  // namespace vantrel
