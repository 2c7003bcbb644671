// The session log: escape sequences stripped across chunk boundaries, file
// names and the header line (golden files), the folder and file modes, and
// files planted under the log's name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "error/core_error.hpp"
#include "ssh/session_log/log_naming.hpp"
#include "ssh/session_log/session_log.hpp"
#include "store/settings.hpp"
#include "support/files.hpp"
#include "support/local_data.hpp"
#include "support/temp_dir.hpp"

namespace zevrol::test {
namespace {

// Built from the path the compiler was given for this source, so the tests need the source tree at
// run time.
const std::filesystem::path kGolden = std::filesystem::path(__FILE__).parent_path() / "golden";

// Compares with the golden file; ZEVROL_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& actual, const std::string& name) {
  const auto path = kGolden / name;
  // Only the exact value "1" rewrites, and it returns before the comparison, so an updating run
  // passes whatever the text is.
  if (const char* update = std::getenv("ZEVROL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, read_file(path)) << "golden file " << path;
}

// Runs the writer over the chunks, as the output loop would hand them over.
std::string written_log(const std::vector<std::string>& chunks,
                        std::size_t capacity = SessionLogQueue::kDefaultCapacity) {
  // The writer runs on this same thread after the sender's scope has closed, so every chunk is
  // already queued or refused by then. That makes the outcome depend on the capacity alone, not on
  // timing.
  TempDir dir;
  auto queue = std::make_shared<SessionLogQueue>(capacity);
  {
    SessionLogWriter sender(queue);
    for (const auto& chunk : chunks) sender.send(chunk);
  }
  auto file = open_log_file(dir / "out.log");
  // ASSERT_TRUE can't be used in a function that returns a value, so the failure is recorded here
  // and the next line leaves by hand.
  EXPECT_TRUE(file.ok());
  if (!file.ok()) return {};
  session_log_writer(queue, std::move(file).value());
  return read_file(dir / "out.log");
}

// std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2. The
// fields not set here stay zero, tm_isdst among them.
std::tm local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

TEST(SessionLogText, EscapeSequencesAndControlsLeaveOnlyTextAndLineFeeds) {
  struct Case {
    const char* golden;
    std::vector<std::string> chunks;
  };
  // The first two rows share one golden file: cutting the sequences between chunks must not change
  // a byte. The UTF-8 row splits a two-byte, a three-byte and a four-byte character, so the
  // unfinished part has to be carried into the next chunk.
  const std::vector<Case> cases = {
      // ls, CR LF, a colour, dir, the colour reset, CR LF.
      {"colour_listing.log", {"ls\r\n\x1b[01;34mdir\x1b[0m\r\n"}},
      // The same with the control sequences cut in the middle, between chunks.
      {"colour_listing.log", {"ls\r\n\x1b", "[01;3", "4mdir\x1b[", "0m\r", "\n"}},
      // A window title (OSC ended by BEL, then by ESC \), a DCS string, a
      // charset selection, cursor keys mode, each cut across chunks.
      {"strings_split.log",
       {"one\x1b]0;user@ho", "st: ~\x07two\r\n", "\x1b]2;title\x1b", "\\three\r\n", "\x1bP1$r0", "m\x1b\\four\x1b(",
        "B\x1b[?1", "h\r\n"}},
      // UTF-8 characters cut between chunks, a bad byte, C1 controls as
      // characters, tab, bell, backspace and DEL.
      {"utf8_split.log",
       {"gr\xC3", "\xBC\xC3\x9F \xE2\x82", "\xAC \xF0\x9F", "\x98\x80\r\n", "bad\xFF|\xC3(\r\n",
        "c1\xC2\x85\xC2\x9B|\ttab\abell\bback\x7F\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    expect_golden(written_log(c.chunks), c.golden);
  }
}

// The first chunk is 16 bytes and the second 26, which would make 42, so it is dropped. The third
// is 6 bytes, and 16 + 6 fills the 22 exactly, which shows that a queue may be filled right up to
// its capacity.
TEST(SessionLogText, GapsFromAFullQueueAreNotedWhereTheyHappened) {
  // 22 bytes of room: the second chunk does not fit while the first waits,
  // the third does.
  expect_golden(written_log({"first line\r\npart", "this chunk is far too long", "rest\r\n"}, 22), "gap_note.log");
}

TEST(SessionLogText, WriterEndsOnAWriteErrorAndLaterChunksAreDiscarded) {
  auto queue = std::make_shared<SessionLogQueue>();
  SessionLogWriter sender(queue);
  sender.send(std::string(20000, 'x'));
  // On Linux, /dev/full opens normally and fails each write with "no space left", which gives a
  // write error without filling a disk.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  session_log_writer(queue, LogFile(fd));  // returns instead of retrying
  // The sender is still alive after the writer has returned. A count of zero shows that neither
  // this chunk nor a remainder of the first 20000 bytes stays in memory.
  sender.send("later");
  EXPECT_EQ(queue->queued_bytes(), 0u);
}

TEST(SessionLogNames, FileNamesAndHeader) {
  const auto start = local_time(2026, 3, 3, 9, 5, 7);
  // The long labels probe the length limit: 70 ASCII letters, then 58 letters plus five Greek
  // ones, which make 63 characters but 68 bytes, so a cut by bytes could land inside a character.
  const std::vector<std::string> labels = {
      "web 1",
      "db/prod: main",
      std::string(70, 'a'),
      std::string(58, 'b') + "Ωμέγα",
      "Zürich Büro",
      "日本語サーバー",
      "keep.dots_and-dashes",
      "digits ١٢٣ and ½",
      "emoji 🙂 tab\there",
      "quote\"star*pipe|",
  };
  std::string table;
  // Label and file name are joined by a tab and compared as one table, so a change in the naming
  // shows up as a changed row in the golden file.
  for (const auto& label : labels) table += label + "\t" + log_file_name(label, start) + "\n";
  expect_golden(table, "file_names.golden");
  expect_golden(log_header("db/prod: main", start), "header.golden");
}

// Holds the start time as a time_t, the form start_session_log takes, and a fresh folder for each
// test.
class SessionLogFiles : public ::testing::Test {
 protected:
  // 3 March 2026, 09:05:07 local time.
  std::time_t start_ = [] {
    std::tm time = local_time(2026, 3, 3, 9, 5, 7);
    // Lets mktime work out whether summer time applies. The zero left by local_time would claim
    // standard time and shift the hour in zones that have summer time in March, and the expected
    // file names would no longer match.
    time.tm_isdst = -1;
    return std::mktime(&time);
  }();
  TempDir dir_;
};

TEST_F(SessionLogFiles, FoldersAre0700AndFiles0600WhateverTheUmask) {
  // With an empty mask the system removes no mode bits, so the modes found below are the ones the
  // code asked for. The mask belongs to the whole process, so it is put back before the first
  // ASSERT can leave the test.
  const mode_t old_mask = ::umask(0);
  const auto folder = dir_ / "a" / "b" / "logs";
  auto started = start_session_log(folder, "web 1", start_);
  ::umask(old_mask);
  ASSERT_TRUE(started.ok()) << error_message(started.error());
  // The parents made on the way are checked too, not just the last folder.
  for (const auto& path : {dir_ / "a", dir_ / "a" / "b", folder}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // 07777 keeps the set-user, set-group and sticky bits in the comparison, so none of them may
    // be set either.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << path;
  }
  EXPECT_EQ(started->path, folder / "web-1_2026-03-03_09-05-07.log");
  struct stat info {};
  ASSERT_EQ(::stat(started->path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SessionLogFiles, TwoTerminalsInTheSameSecondShareTheFileWithTwoHeaders) {
  auto first = start_session_log(dir_.path(), "web 1", start_);
  auto second = start_session_log(dir_.path(), "web 1", start_);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->path, second->path);
  const auto header = log_header("web 1", local_time(2026, 3, 3, 9, 5, 7));
  // Two headers in a row prove that the second start appended to the file instead of emptying it.
  EXPECT_EQ(read_file(first->path), header + header);
}

TEST_F(SessionLogFiles, NothingPlantedUnderTheNameIsWrittenThrough) {
  const auto name = dir_ / "web-1_2026-03-03_09-05-07.log";
  const auto target = dir_ / "elsewhere.txt";
  struct Plant {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Plant> plants = {
      {"symbolic link to a file", [&] { std::filesystem::create_symlink(target, name); }},
      {"dangling symbolic link", [&] { std::filesystem::create_symlink(dir_ / "not-there", name); }},
      {"hard link", [&] { std::filesystem::create_hard_link(target, name); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
      {"folder", [&] { std::filesystem::create_directory(name); }},
  };
  // Each round plants one obstacle under the exact name the log would get. For the fifo, returning
  // at all is part of the check, since a blocking open for writing would wait for a reader.
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.what);
    // Rewritten in each round, so a change made in one round can't hide or cause a failure in the
    // next.
    std::ofstream(target) << "precious\n";
    plant.make();
    auto started = start_session_log(dir_.path(), "web 1", start_);
    EXPECT_FALSE(started.ok());
    if (!started.ok()) {
      EXPECT_EQ(error_code(started.error()), "storage");
    }
    EXPECT_EQ(read_file(target), "precious\n");
    // Opening a dangling link with permission to create would make the file it points to, so that
    // file must still be absent.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "not-there"));
    // Removes a link itself rather than its target, and a folder as well, which frees the name for
    // the next plant.
    std::filesystem::remove_all(name);
  }
}

TEST_F(SessionLogFiles, LogFolderSetting) {
  TestCore local;
  auto guard = local.lock_store();
  const auto beside = guard.path().parent_path() / "logs";
  struct Case {
    std::optional<std::string> setting;
    std::filesystem::path folder;
  };
  // The rows run in order on one store. The row without a setting has to come first, because
  // nothing removes a setting once a later row has stored it.
  const std::vector<Case> cases = {
      {std::nullopt, beside},
      {"", beside},
      {" \t ", beside},
      {"/var/tmp/zl", "/var/tmp/zl"},
      {" /var/tmp/zl ", " /var/tmp/zl "},  // used as stored
  };
  for (const auto& c : cases) {
    if (c.setting) {
      ASSERT_TRUE(set_setting(guard, "sessionLogDir", *c.setting).ok());
    }
    auto folder = session_log_dir(guard);
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(*folder, c.folder) << (c.setting ? *c.setting : "(none)");
  }
}

TEST_F(SessionLogFiles, AFolderThatCannotBeMadeIsAFileError) {
  // A regular file stands where a parent folder is needed, so creating "logs" below it must fail.
  // The temporary stream closes the file at the end of this statement.
  std::ofstream(dir_ / "plain") << "x";
  auto started = start_session_log(dir_ / "plain" / "logs", "web 1", start_);
  ASSERT_FALSE(started.ok());
  // rfind with position 0 matches only at the very start, so this is a prefix test.
  EXPECT_EQ(error_message(started.error()).rfind("File error: ", 0), 0u) << error_message(started.error());
}

}  // namespace
}  // namespace zevrol::test
