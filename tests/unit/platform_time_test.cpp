// Local time with and without TZ, and file times with DOS's two-second
// resolution and date range. Tests that set TZ run in processes of their own
// under ctest; they still put TZ back for a run of the whole program.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/host.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace stub16 {
namespace {

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    if (tz) {
      test::SetEnv("TZ", tz);
    } else {
      test::UnsetEnv("TZ");
    }
  }
  ~ZoneGuard() {
    if (saved_) {
      test::SetEnv("TZ", saved_->c_str());
    } else {
      test::UnsetEnv("TZ");
    }
  }

 private:
  std::optional<std::string> saved_;
};

std::string Text(const host::LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::string Local(std::int64_t utc) {
  host::LocalTime t;
  EXPECT_TRUE(host::UtcToLocal(utc, &t)) << utc;
  return Text(t);
}

std::int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
  std::int64_t utc = 0;
  EXPECT_TRUE(host::LocalToUtc(host::LocalTime{y, mo, d, h, mi, s}, &utc));
  return utc;
}

TEST(PlatformTime, UnsetZoneIsPacificWithTodaysUsRules) {
  ZoneGuard zone(nullptr);
  struct Case {
    std::int64_t utc;
    const char* local;
  };
  const Case cases[] = {
      {0, "1969-12-31 16:00:00"},
      {1705320000, "2024-01-15 04:00:00"},  // 12:00 UTC, standard time
      {1719835200, "2024-07-01 05:00:00"},  // 12:00 UTC, daylight time
      {1710064799, "2024-03-10 01:59:59"},  // just before the spring change
      {1710064800, "2024-03-10 03:00:00"},
      {1730624399, "2024-11-03 01:59:59"},  // last daylight second
      {1730624400, "2024-11-03 01:00:00"},
      {637149600, "1990-03-11 03:00:00"},  // today's rules, also for years that had others
      {315561600, "1980-01-01 00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Local(c.utc), c.local) << c.utc;
  EXPECT_EQ(std::getenv("TZ"), nullptr);  // the environment was left alone

  EXPECT_EQ(Utc(2024, 1, 15, 4, 0, 0), 1705320000);
  EXPECT_EQ(Utc(2024, 7, 1, 5, 0, 0), 1719835200);
  EXPECT_EQ(Utc(2024, 3, 10, 2, 30, 0), 1710064800 + 1800);  // in the gap: as standard time
  EXPECT_EQ(Utc(2024, 11, 3, 1, 30, 0), 1730622600);         // twice: the first, daylight one
  host::LocalTime bad[] = {{2024, 13, 1, 0, 0, 0}, {2023, 2, 29, 0, 0, 0}, {2024, 1, 0, 0, 0, 0},
                           {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0}, {2024, 1, 1, 0, 0, -1}};
  std::int64_t utc = 0;
  for (const auto& t : bad) EXPECT_FALSE(host::LocalToUtc(t, &utc)) << Text(t);
}

TEST(PlatformTime, UnsetZoneAgreesWithTheLibrarysPacificRules) {
  // Every hour over several years, both transitions included.
  for (std::int64_t utc = 1577836800; utc < 1704067200; utc += 3599) {
    std::string ours, library;
    {
      ZoneGuard zone(nullptr);
      ours = Local(utc);
    }
    {
      ZoneGuard zone("PST8PDT,M3.2.0,M11.1.0");
      library = Local(utc);
    }
    ASSERT_EQ(ours, library) << utc;
  }
}

TEST(PlatformTime, ZoneFromTzThroughTheLibrary) {
  {
    ZoneGuard zone("UTC0");
    EXPECT_EQ(Local(0), "1970-01-01 00:00:00");
    EXPECT_EQ(Local(1719835200), "2024-07-01 12:00:00");
    EXPECT_EQ(Utc(2024, 7, 1, 12, 0, 0), 1719835200);
  }
  {
    // Changing TZ within the process takes effect at once.
    ZoneGuard zone("JST-9");
    EXPECT_EQ(Local(0), "1970-01-01 09:00:00");
  }
}

// A tool of this host (arq) turns the runtime's Pacific default off: TZ unset
// then means the host's own zone, whatever that is here.
TEST(PlatformTime, HostZoneReplacesTheDefaultWhenAsked) {
  struct Restore {
    ~Restore() { host::UseHostTimeZone(false); }
  } restore;
  ZoneGuard zone(nullptr);
  host::UseHostTimeZone();
  const std::int64_t when = 1719835200;  // 2024-07-01 12:00:00 UTC
  test::LibraryTime tm;
  ASSERT_TRUE(test::LibraryLocalTime(when, &tm));
  EXPECT_EQ(Local(when), Text(host::LocalTime{tm.year, tm.month, tm.day, tm.hour, tm.minute, tm.second}));
  EXPECT_EQ(Utc(tm.year, tm.month, tm.day, tm.hour, tm.minute, tm.second), when);
  {
    ZoneGuard tz("JST-9");  // TZ still decides when it is set
    EXPECT_EQ(Local(0), "1970-01-01 09:00:00");
  }
  host::UseHostTimeZone(false);
  EXPECT_EQ(Local(when), "2024-07-01 05:00:00");  // the launcher's default again
}

class PlatformFileTime : public test::ScratchTest {
 protected:
  void SetUp() override {
    zone_.emplace(nullptr);
    ScratchTest::SetUp();
    test::WriteHostFile(Host("f"), "x");
  }
  void TearDown() override {
    ScratchTest::TearDown();
    zone_.reset();
  }
  // File times in nanoseconds since 1970 (the host may keep them coarser:
  // Windows counts in 100 ns).
  void SetHostMtime(std::int64_t seconds) {
    ASSERT_TRUE(test::SetHostMtimeNs(Host("f"), seconds * 1000000000 + 123456700)) << seconds;
  }
  std::int64_t HostMtimeNs() { return test::HostMtimeNs(Host("f")); }
  std::int64_t Reported() {
    host::Stat st;
    EXPECT_EQ(host::StatPath(Dos("F").c_str(), &st), 0);
    return st.mtime;
  }
  std::optional<ZoneGuard> zone_;
};

constexpr std::int64_t kDosFirst = 315561600;   // 1980-01-01 00:00:00 PST
constexpr std::int64_t kDosLast = 4354847998;   // 2107-12-31 23:59:58 PST

TEST_F(PlatformFileTime, StatCutsToTwoSecondsAndTheDosRange) {
  struct Case {
    std::int64_t host, reported;
  };
  const Case cases[] = {
      {1000000001, 1000000000}, {1000000000, 1000000000}, {kDosFirst + 1, kDosFirst},
      {100000000, kDosFirst},   {-5, kDosFirst},          {kDosLast + 1, kDosLast},
      {5000000000, kDosLast},
  };
  for (const Case& c : cases) {
    SetHostMtime(c.host);
    EXPECT_EQ(Reported(), c.reported) << c.host;
  }
}

TEST_F(PlatformFileTime, SetFileTimeStoresWhatDosWouldKeep) {
  struct Case {
    std::int64_t set, stored;
  };
  const Case cases[] = {
      {1000000001, 1000000000}, {1000000002, 1000000002}, {0, kDosFirst},
      {-100, kDosFirst},        {kDosLast + 1, kDosLast}, {8000000000, kDosLast},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(host::SetFileTime(Dos("F").c_str(), c.set), 0) << c.set;
    EXPECT_EQ(HostMtimeNs(), c.stored * 1000000000) << c.set;
    EXPECT_EQ(Reported(), c.stored) << c.set;
  }
  EXPECT_EQ(host::SetFileTime(Dos("NONE").c_str(), 1000000000), -1);
  EXPECT_EQ(host::SetFileTime("C:\\", 1000000000), -1);
}

TEST_F(PlatformFileTime, TwoSecondCutFollowsLocalTimeNotUtc) {
  // An odd offset from UTC turns an even UTC second into an odd local one.
  ZoneGuard zone("ODD-0:00:01");
  ASSERT_EQ(host::SetFileTime(Dos("F").c_str(), 1000000000), 0);
  EXPECT_EQ(HostMtimeNs(), std::int64_t{999999999} * 1000000000);
}

}  // namespace
}  // namespace stub16
