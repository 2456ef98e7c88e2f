/*
 * Drives the updater over loopback HTTP against an update service that offers signed packages,
 * with a small script file in a temporary folder standing as the installed program. The usual path
 * is to sign an offer, put it on the server, find it with check() and pass the id from that answer
 * to the download or install. The tests then compare the program's bytes and the folder's listing,
 * so a replaced program and a left-over download file both show. The order counts: an id comes
 * only from a check that found an update, and installing needs a finished download. Restarts are
 * recorded, not carried out.
 */
#include "shell/updater.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "net/http.hpp"
#include "peers/update_server.hpp"
#include "peers/update_signer.hpp"
#include "shell/updater_operations.hpp"
#include "shell/updater_signature.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace quillory::shell {
namespace {

namespace fs = std::filesystem;
using peers::OfferedUpdate;
using peers::SignatureForm;

constexpr std::string_view kOldProgram = "#!/bin/sh\necho old\n";
// Neither script is run here; they only have to differ, so that reading the program file back
// tells whether it was replaced.
constexpr std::string_view kNewProgram = "#!/bin/sh\necho \"new $*\" > \"$1\"\n";

// Stands in for the real restart: it notes the path and reports success, so the test process goes
// on and can look at what would have been started.
struct RecordingRestarter final : ProgramRestarter {
  std::vector<fs::path> restarted;
  std::expected<void, AppError> restart(const fs::path& program) override {
    restarted.push_back(program);
    return {};
  }
};

// Looks for any of the words anywhere in the text, in either case; "timed? ?out" covers "timeout",
// "time out" and "timed out". It is used both ways: a refused connection has to match, an answer
// with status 500 must not.
bool reads_as_network_problem(const std::string& text) {
  static const RE2 pattern("(?i)network|fetch|dns|connect|timed? ?out|error sending request");
  return RE2::PartialMatch(text, pattern);
}

class UpdaterTest : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so program_ already points into dir_. The
  // mode is set outright because the install test expects exactly 0755 on the new program.
  UpdaterTest() {
    testing::write_file(program_, kOldProgram);
    fs::permissions(program_, static_cast<fs::perms>(0755));
  }

  // The running version is 0.9.13, so the default offer of 0.9.14 is newer. The client and the
  // restarter belong to the fixture and outlive each updater made in a test body. The default
  // bound of 1 << 30 is 1,073,741,824 bytes, far above the packages used here.
  Updater make(std::string endpoint, std::uint64_t max_package_bytes = std::uint64_t{1} << 30) {
    return Updater({.endpoint = std::move(endpoint),
                    .public_key = signer_.public_key_base64(),
                    .current_version = {0, 9, 13},
                    .program = program_,
                    .max_package_bytes = max_package_bytes},
                   *http_, restarter_);
  }

  // A release as the vendor signs it: for its version and file name.
  OfferedUpdate signed_update(std::string package = std::string(kNewProgram),
                              SignatureForm form = SignatureForm::prehashed,
                              std::string version = "0.9.14") {
    OfferedUpdate offer{.version = version,
                        .notes = "Faster frames.\nFewer crashes.",
                        .date = "2026-12-01T10:00:00Z",
                        .package = package};
    // The signature covers the package, the version and the file name together. A test that
    // changes one of these in the returned offer without signing again gets a mismatch, which is
    // how several refusals are set up.
    offer.signature = signer_.sign_release_base64(package, version,
                                                  peers::UpdateServer::package_file(version), form);
    return offer;
  }

  // The names in the program's folder.
  std::vector<std::string> folder() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives the names in no fixed order, so they are sorted to be comparable
    // with a written list. The dot sorts before letters, which puts hidden files first.
    std::ranges::sort(names);
    return names;
  }

  // The folder holds the program and nothing else.
  void expect_program_untouched() {
    EXPECT_EQ(testing::read_file(program_), kOldProgram);
    EXPECT_EQ(folder(), std::vector<std::string>{"quillory"});
  }

  // The declaration order matters: program_ is built from dir_, so dir_ comes first. Destruction
  // runs backwards, so the client goes before the server it talks to and the folder goes last.
  testing::TempDir dir_;
  fs::path program_ = dir_ / "quillory";
  peers::UpdateSigner signer_;
  peers::UpdateServer server_;
  std::unique_ptr<net::HttpClient> http_ = net::new_http_client();
  RecordingRestarter restarter_;
};

// The answer has two layers: the outer one holds an error, the inner one is empty when there is
// nothing to install. An update that is not newer must look the same as no update and must not
// become pending.
TEST_F(UpdaterTest, NoUpdateAndVersionsNotNewerAreNothingOnOffer) {
  auto updater = make(server_.endpoint());
  auto none = updater.check({});
  ASSERT_TRUE(none.has_value()) << none.error().text();
  EXPECT_FALSE(none->has_value());
  ASSERT_EQ(server_.server().requests().size(), 1u);
  EXPECT_EQ(server_.server().requests()[0].path, "/api/updates/linux/x86_64/0.9.13");

  // The parts compare as numbers: 0.9.2 is older than 0.9.13 although "2" sorts after "1" as text,
  // and 0.8.99 is older because the middle part decides before the last one. An equal version is
  // not newer either.
  for (const auto* version : {"0.9.13", "0.9.2", "0.8.99"}) {
    SCOPED_TRACE(version);
    auto offer = signed_update();
    offer.version = version;
    server_.offer(offer);
    auto answer = updater.check({});
    ASSERT_TRUE(answer.has_value()) << answer.error().text();
    EXPECT_FALSE(answer->has_value());
    EXPECT_FALSE(updater.pending().has_value());
  }
}

// Runs the whole path once for each signature form; both have to be accepted.
TEST_F(UpdaterTest, SignedNewerVersionReplacesTheProgramByRename) {
  for (auto form : {SignatureForm::prehashed, SignatureForm::plain}) {
    SCOPED_TRACE(form == SignatureForm::prehashed ? "ED" : "Ed");
    // The first round leaves the new program in place, so the second has to start from the old one
    // again.
    testing::write_file(program_, kOldProgram);
    const auto old_link = dir_ / "old-link";
    // Removing a missing file does nothing, while create_hard_link would throw if the name were
    // still taken.
    fs::remove(old_link);
    fs::create_hard_link(program_, old_link);  // sees in-place writes, not a rename
    server_.offer(signed_update(std::string(kNewProgram), form));
    auto updater = make(server_.endpoint());

    auto found = updater.check({});
    ASSERT_TRUE(found.has_value()) << found.error().text();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version.text(), "0.9.14");
    EXPECT_EQ((*found)->notes, "Faster frames.\nFewer crashes.");
    EXPECT_EQ((*found)->date, "2026-12-01T10:00:00Z");

    auto installed = updater.download_and_install((*found)->id, {}, {});
    ASSERT_TRUE(installed.has_value()) << installed.error().text();
    EXPECT_EQ(testing::read_file(program_), kNewProgram);
    EXPECT_EQ(testing::read_file(old_link), kOldProgram);
    // A rename brings in the new file with its own mode, so finding 0755 here shows that the
    // download file was given the right mode too.
    EXPECT_EQ(fs::status(program_).permissions() & fs::perms::mask, static_cast<fs::perms>(0755));
    fs::remove(old_link);
  }
}

TEST_F(UpdaterTest, RefusedPackagesReplaceNothingAndLeaveNoFile) {
  peers::UpdateSigner other_key;
  auto changed = signed_update();
  // Flips one bit without changing the length: index 12 is the "h" of "echo", after the ten bytes
  // of the first line, and becomes "i". Only the signature can tell the difference.
  changed.package[12] ^= 1;
  auto foreign = signed_update();
  // The signature is sound for these very bytes but comes from a second key pair, so the refusal
  // has to name the key and not the content.
  foreign.signature = other_key.sign_base64(foreign.package);
  auto garbled = signed_update();
  garbled.signature = "bm90IGEgc2lnbmF0dXJl";
  struct Case {
    const char* name;
    OfferedUpdate offer;
    std::string error;
  };
  for (auto& c : std::vector<Case>{
           {"changed byte", changed, "the update package's signature does not match it"},
           {"another key", foreign, "the update package was signed with another key"},
           {"garbled", garbled, "the update package's signature cannot be read"}}) {
    SCOPED_TRACE(c.name);
    server_.offer(c.offer);
    auto updater = make(server_.endpoint());
    auto found = updater.check({});
    // The check still succeeds for all three offers; the refusal comes only from the download and
    // install step.
    ASSERT_TRUE(found.has_value() && found->has_value());
    auto installed = updater.download_and_install((*found)->id, {}, {});
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(), c.error);
    expect_program_untouched();
  }

  // A missing signature is caught earlier than a wrong one: the check itself fails, so there is no
  // id to download. Only the beginning of the message is compared.
  auto unsigned_offer = signed_update();
  unsigned_offer.signature.reset();
  server_.offer(unsigned_offer);
  auto updater = make(server_.endpoint());
  auto found = updater.check({});
  ASSERT_FALSE(found.has_value());
  EXPECT_TRUE(found.error().message().starts_with(
      "the update service's answer cannot be read: missing field `signature`"))
      << found.error().message();
  expect_program_untouched();
}

// A package the vendor once signed, offered again under a newer version or
// another name, is refused: the signature names what it was signed for.
TEST_F(UpdaterTest, AReplayedOrRenamedPackageIsRefused) {
  // This release is properly signed, but for 0.9.12. Relabelled 0.9.14 it passes the check as
  // newer than 0.9.13, and its bytes still match the signature, so only the version named in the
  // signature gives it away.
  auto old_release = signed_update(std::string(kNewProgram), SignatureForm::prehashed, "0.9.12");
  auto replayed = old_release;
  replayed.version = "0.9.14";
  auto renamed = signed_update();
  renamed.signature = signer_.sign_release_base64(renamed.package, "0.9.14", "quillory-nightly");
  auto unnamed = signed_update();
  // The signed text names a file but no version; that alone is enough for a refusal, even though
  // key and bytes are right.
  unnamed.signature = signer_.sign_base64(unnamed.package, SignatureForm::prehashed,
                                          "timestamp:1700000000\tfile:quillory-0.9.14");
  struct Case {
    const char* name;
    OfferedUpdate offer;
    std::string error;
  };
  for (auto& c : std::vector<Case>{
           {"an old release as a newer version", replayed,
            "the update package was signed for another version"},
           {"another file name", renamed, "the update package was signed under another file name"},
           {"no version named", unnamed,
            "the update package's signature names no version or file, so it cannot be installed"},
       }) {
    SCOPED_TRACE(c.name);
    server_.offer(c.offer);
    auto updater = make(server_.endpoint());
    auto found = updater.check({});
    ASSERT_TRUE(found.has_value() && found->has_value());
    auto installed = updater.download_and_install((*found)->id, {}, {});
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(), c.error);
    expect_program_untouched();
  }
}

TEST_F(UpdaterTest, APackageOverTheBoundIsRefusedBeforeItsBodyIsRead) {
  auto offer = signed_update(std::string(10'000, 'p'));
  offer.piece_bytes = 100;
  offer.stall_after = 1;  // the headers and one piece, then nothing until the gate opens
  offer.gate = std::make_shared<peers::StallGate>();
  server_.offer(offer);
  auto updater = make(server_.endpoint(), 1'000);
  auto found = updater.check({});
  ASSERT_TRUE(found.has_value() && found->has_value());
  std::vector<DownloadEvent> events;
  // The download runs on a second thread because the server holds the body back; on this thread,
  // an updater that waited for the body would hang the test.
  auto download = std::async(std::launch::async, [&] {
    return updater.download((*found)->id, [&](const DownloadEvent& e) { events.push_back(e); }, {});
  });
  const bool answered = download.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // The gate opens before the assertion: a failed ASSERT returns at once, and the destructor of a
  // future from std::async waits for its task, which would still be stuck on the held body.
  offer.gate->open();
  ASSERT_TRUE(answered) << "the download waited for the body";
  auto got = download.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "the update package is larger than 1000 bytes");
  // The announced 10,000 bytes are over the bound of 1,000, so not even the started event is sent.
  // Reading the list here is sound because get() has already joined up with the thread that fills
  // it.
  EXPECT_TRUE(events.empty());
  expect_program_untouched();

  // Without a length the bytes themselves hit the bound.
  offer = signed_update(std::string(10'000, 'p'));
  // The fresh offer has no stall or gate. With no length to judge by, the first 600 bytes fit
  // under 1,000 and the next 600 bring the total to 1,200, which is over.
  offer.announce_length = false;
  offer.piece_bytes = 600;
  server_.offer(offer);
  found = updater.check({});
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ(updater.download((*found)->id, {}, {}).error().message(),
            "the update package is larger than 1000 bytes");
  expect_program_untouched();
}

TEST_F(UpdaterTest, ThePackageStreamsIntoAHiddenFileBesideTheProgram) {
  auto offer = signed_update(std::string(40'000, 'p'));
  offer.piece_bytes = 10'000;
  offer.stall_after = 2;
  offer.gate = std::make_shared<peers::StallGate>();
  server_.offer(offer);
  auto updater = make(server_.endpoint());
  auto found = updater.check({});
  ASSERT_TRUE(found.has_value() && found->has_value());
  auto download =
      std::async(std::launch::async, [&] { return updater.download((*found)->id, {}, {}); });
  // Half the package is on disk while the rest is held back.
  const RE2 temp_name(R"(\.quillory\.[0-9a-f]{16}\.tmp)");
  fs::path temp;
  // Two pieces of 10,000 bytes are let through before the stall, so the download file has to reach
  // exactly 20,000 bytes. Polling is needed because the other thread writes them in its own time.
  const bool half = testing::eventually([&] {
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (RE2::FullMatch(entry.path().filename().string(), temp_name) &&
          fs::file_size(entry.path()) == 20'000) {
        temp = entry.path();
        return true;
      }
    }
    return false;
  });
  offer.gate->open();
  ASSERT_TRUE(half) << ::testing::PrintToString(folder());
  ASSERT_TRUE(download.get().has_value());
  // After a plain download the whole package stays under the same hidden name, waiting for an
  // install or a close.
  EXPECT_EQ(testing::read_file(temp), offer.package);

  // Closing the pending update removes its file; so does a new download's install.
  updater.close_pending((*found)->id);
  expect_program_untouched();
  found = updater.check({});
  ASSERT_TRUE(found.has_value() && found->has_value());
  ASSERT_TRUE(updater.download_and_install((*found)->id, {}, {}).has_value());
  EXPECT_EQ(testing::read_file(program_), offer.package);
  EXPECT_EQ(folder(), std::vector<std::string>{"quillory"});
}

TEST_F(UpdaterTest, StaleDownloadFilesGoAtStart) {
  // The part between ".quillory." and ".tmp" may be anything, so "x" goes too, but it has to be
  // there: ".quillory.tmp" has 13 characters, fewer than the 14 of both ends together, and stays.
  // Names with another beginning stay as well.
  for (const char* name : {".quillory.0123456789abcdef.tmp", ".quillory.x.tmp", ".other.1.tmp",
                           "quillory.0.tmp", ".quillory.tmp"})
    testing::write_file(dir_ / name, "left over");
  // The name fits the pattern, but it is a directory, and only files are removed.
  fs::create_directory(dir_ / ".quillory.dir.tmp");
  remove_stale_update_files(program_);
  EXPECT_EQ(folder(), (std::vector<std::string>{".other.1.tmp", ".quillory.dir.tmp",
                                                ".quillory.tmp", "quillory", "quillory.0.tmp"}));
}

TEST_F(UpdaterTest, AddressesMustBeHttpsOrLocal) {
  const std::string refused_package =
      "the update package's address must be an https address, unless it is on this computer";
  // Being on this computer excuses plain http but not another scheme, so the ftp address is
  // refused; https does not excuse a login in the address. Each is refused at the check, before
  // the package is asked for.
  for (const std::string& url : {std::string("ftp://127.0.0.1:21/quillory-0.9.14"),
                                 std::string("http://updates.example.com/quillory-0.9.14"),
                                 std::string("https://user:pw@updates.example.com/quillory-0.9.14"),
                                 std::string("file:///tmp/quillory-0.9.14")}) {
    SCOPED_TRACE(url);
    auto offer = signed_update();
    offer.url = url;
    server_.offer(offer);
    auto found = make(server_.endpoint()).check({});
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message(), refused_package);
  }
  // The same rule holds for the service's own address, and there it applies before anything is
  // sent: the four requests counted below are the ones from the loop.
  auto with_login = server_.endpoint();
  with_login.insert(with_login.find("127.0.0.1"), "user:pw@");
  EXPECT_EQ(make(with_login).check({}).error().message(),
            "the update service's address must be an https address, unless it is on this computer");
  EXPECT_EQ(server_.server().requests().size(), 4u);  // none with the login
}

TEST_F(UpdaterTest, FailuresReadAsTheirCause) {
  auto refused = make(std::string(peers::kRefusedUpdateEndpoint)).check({});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(reads_as_network_problem(refused.error().message())) << refused.error().message();

  auto remote_plain = make("http://updates.example.com/api/updates/{{target}}").check({});
  ASSERT_FALSE(remote_plain.has_value());
  EXPECT_EQ(remote_plain.error().message(),
            "the update service's address must be an https address, unless it is on this computer");

  // A text of 500 characters is under the limit and has to come through whole.
  const std::string long_text(500, 'x');
  server_.fail_checks(500, long_text);
  auto failed = make(server_.endpoint()).check({});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "the update check failed: the update service answered 500 Internal Server Error: " +
                long_text);
  EXPECT_FALSE(reads_as_network_problem(failed.error().message()));

  // Cut by characters, never inside one; ill-formed bytes are replaced.
  server_.fail_checks(502, std::string(999, 'x') + "\u00e9\u00e9\xff tail");
  // The limit is 1,000 characters: 999 of "x" and the first "é". That letter takes two bytes in
  // UTF-8, so a cut at 1,000 bytes would split it.
  EXPECT_EQ(make(server_.endpoint()).check({}).error().message(),
            "the update check failed: the update service answered 502 Bad Gateway: " +
                std::string(999, 'x') + "\u00e9");
  // The byte 0xff never occurs in UTF-8, so it is shown as the replacement character while the
  // text around it is kept.
  server_.fail_checks(502, "bad \xff byte");
  EXPECT_EQ(
      make(server_.endpoint()).check({}).error().message(),
      "the update check failed: the update service answered 502 Bad Gateway: bad \ufffd byte");
}

TEST_F(UpdaterTest, DownloadReportsStartPiecesAndFinish) {
  for (bool announced : {true, false}) {
    SCOPED_TRACE(announced);
    auto offer = signed_update(std::string(10'000, 'p'));
    offer.announce_length = announced;
    offer.piece_bytes = 4'000;
    server_.offer(offer);
    auto updater = make(server_.endpoint());
    auto found = updater.check({});
    ASSERT_TRUE(found.has_value() && found->has_value());
    std::vector<DownloadEvent> events;
    auto got =
        updater.download((*found)->id, [&](const DownloadEvent& e) { events.push_back(e); }, {});
    ASSERT_TRUE(got.has_value()) << got.error().text();
    // At least the start, one piece and the finish. The exact number is left open, since the
    // network may split or join the server's pieces of 4,000, 4,000 and 2,000 bytes; only their
    // sum is fixed.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::started);
    // The page can show a share of the whole only when the service announces a length; without one
    // the field is empty and the download still works.
    EXPECT_EQ(events.front().content_length,
              announced ? std::optional<std::uint64_t>(10'000) : std::nullopt);
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::finished);
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, DownloadEvent::Kind::progress);
      sum += events[i].chunk_length;
    }
    EXPECT_EQ(sum, 10'000u);
    // Downloaded but not installed: the program is as it was.
    EXPECT_EQ(testing::read_file(program_), kOldProgram);
  }
}

// A second check replaces the pending update even when the offer is the same, so the first id is
// no longer found. The second id is known but has nothing downloaded, which is a different error;
// after closing, it is not found either.
TEST_F(UpdaterTest, PendingUpdateIsNamedByItsIdUntilClosed) {
  server_.offer(signed_update());
  auto updater = make(server_.endpoint());
  auto first = updater.check({});
  auto second = updater.check({});
  ASSERT_TRUE(first.has_value() && first->has_value() && second.has_value() && second->has_value());
  EXPECT_EQ(updater.download((*first)->id, {}, {}).error().kind(), AppError::Kind::not_found);
  EXPECT_EQ(updater.install((*second)->id).error().message(),
            "the update has not been downloaded yet");
  updater.close_pending((*second)->id);
  EXPECT_FALSE(updater.pending().has_value());
  EXPECT_EQ(updater.download_and_install((*second)->id, {}, {}).error().kind(),
            AppError::Kind::not_found);
  expect_program_untouched();
}

TEST_F(UpdaterTest, RestartRunsTheInstalledProgram) {
  server_.offer(signed_update());
  auto updater = make(server_.endpoint());
  auto found = updater.check({});
  ASSERT_TRUE(found.has_value() && found->has_value());
  ASSERT_TRUE(updater.download_and_install((*found)->id, {}, {}).has_value());
  ASSERT_TRUE(updater.restart().has_value());
  // The path is the program's own, not that of the download file, so the restart starts what was
  // just installed.
  EXPECT_EQ(restarter_.restarted, std::vector<fs::path>{program_});
}

TEST_F(UpdaterTest, PageOperationsAnswerJsonAndSendProgressToThePage) {
  server_.offer(signed_update(std::string(3'000, 'p')));
  auto updater = make(server_.endpoint());
  std::vector<std::pair<std::string, std::string>> sent;
  // Calls an operation as the page would, with its name and JSON arguments, and keeps the events
  // meant for the page in the order they were sent.
  const auto run = [&](std::string_view op, std::string_view args) {
    return run_update_operation(updater,
                                {.operation = op,
                                 .args_json = args,
                                 .emit_to_page = [&](std::string_view e, const std::string& p) {
                                   sent.emplace_back(e, p);
                                 }});
  };
  auto offered = run("updater.check", "{}");
  ASSERT_TRUE(offered.has_value()) << offered.error().text();
  EXPECT_EQ(*offered, R"({"rid":1,"version":"0.9.14","notes":"Faster frames.\nFewer crashes.",)"
                      R"("date":"2026-12-01T10:00:00Z"})");
  // Bad arguments are turned away without touching the pending update, so rid 1 can still be
  // installed below. A rid written as a string is not converted to a number.
  EXPECT_EQ(run("updater.download", "{}").error().message(),
            "invalid arguments for updater.download: missing field `rid`");
  EXPECT_EQ(run("updater.install", R"({"rid":"1"})").error().kind(), AppError::Kind::invalid_input);

  auto done = run("updater.download_and_install", R"({"rid":1,"channel":"c7"})");
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_EQ(testing::read_file(program_), std::string(3'000, 'p'));
  // The 3,000 bytes arrive as one piece, hence three events. Each repeats the channel the page
  // passed in, which ties it to that call.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].first, kUpdateProgressEvent);
  EXPECT_EQ(sent[0].second, R"({"channel":"c7","kind":"started","content_length":3000})");
  EXPECT_EQ(sent[1].second, R"({"channel":"c7","kind":"progress","chunk_length":3000})");
  EXPECT_EQ(sent[2].second, R"({"channel":"c7","kind":"finished"})");

  // Operations with nothing to return answer the JSON text null, not an empty string.
  EXPECT_EQ(run("resources.close", R"({"rid":1})").value(), "null");
  EXPECT_FALSE(updater.pending().has_value());
  EXPECT_EQ(run("process.restart", "{}").value(), "null");
  EXPECT_EQ(restarter_.restarted.size(), 1u);
  EXPECT_FALSE(is_update_operation("process.exit"));
}

// The package is properly signed, but with a key made for this test. The error about another key,
// and not one about an unreadable key, shows that the release build's own key was parsed and
// compared.
TEST(UpdateSignatureTest, TheBuiltInKeyIsReadAndOtherKeysAreRefused) {
  const peers::UpdateSigner test_key;
  const auto settings = updater_settings_for(make_app_config(BuildKind::release), "/opt/q");
  EXPECT_EQ(settings.current_version.text(), "0.9.13");
  EXPECT_TRUE(settings.endpoint.starts_with("https://"));
  const auto& built_in = settings.public_key;
  const testing::TempDir dir;
  testing::write_file(dir / "package", "package");
  auto checked = verify_update_file(dir / "package", test_key.sign_base64("package"), built_in);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().message(), "the update package was signed with another key");
}

}  // namespace
}  // namespace quillory::shell
