// The program folder, and relative list paths resolved without regard to letter case.
#include "paths.h"

#include <gtest/gtest.h>

#include <system_error>

#include "temp_dir.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolder, IsWhereTheRunningExecutableLies) {
    const fs::path exe = ProgramFolder() / ExecutableName();
    EXPECT_TRUE(ProgramFolder().is_absolute());
#ifdef _WIN32
    EXPECT_TRUE(fs::is_regular_file(exe));
#else
    EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe"));
#endif
}

class ResolveRelativeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(m_dir / "System" / "L2.ini", "x");
        test::WriteFile(m_dir / "Maps" / "a.dat", "x");
        test::WriteFile(m_dir / "maps" / "b.dat", "x");
        test::WriteFile(m_dir / "Updater.INI", "x");
        std::error_code error;
        fs::create_symlink(m_dir / "nowhere", m_dir / "dangling", error);
    }
    test::TempDir m_dir;
};

#ifdef _WIN32
// Windows matches letter case itself: the list's spelling is joined as it stands, with either
// separator, and finds the file whatever its case.
TEST_F(ResolveRelativeTest, JoinedAsSpelled) {
    const fs::path base = m_dir.Path();
    struct Case {
        const char* relative;
        fs::path expected;
    };
    const Case cases[] = {
        {"system\\l2.ini", base / "system" / "l2.ini"},
        {"SYSTEM/l2.INI", base / "SYSTEM" / "l2.INI"},
        {"newdir\\Sub\\f.txt", base / "newdir" / "Sub" / "f.txt"},
        {"\\\\system\\\\\\l2.ini\\", base / "system" / "l2.ini"},
        {"", base},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveRelative(base, c.relative), c.expected) << c.relative;
    }
    EXPECT_EQ(test::ReadFile(ResolveRelative(base, "SYSTEM/l2.INI")), "x");
}
#else
TEST_F(ResolveRelativeTest, ComponentByComponent) {
    const fs::path base = m_dir.Path();
    struct Case {
        const char* relative;
        fs::path expected;
    };
    const Case cases[] = {
        {"system\\l2.ini", base / "System" / "L2.ini"},
        {"SYSTEM/l2.INI", base / "System" / "L2.ini"},
        {"System\\L2.ini", base / "System" / "L2.ini"},
        {"updater.ini", base / "Updater.INI"},
        // A new component keeps the list's spelling, and so does everything below it.
        {"system\\New.ini", base / "System" / "New.ini"},
        {"newdir\\Sub\\f.txt", base / "newdir" / "Sub" / "f.txt"},
        // The exact name first; among several case variants the first in sorted order.
        {"maps\\b.dat", base / "maps" / "b.dat"},
        {"MAPS\\x.dat", base / "Maps" / "x.dat"},
        // An entry that exists only as a link to nothing still counts as existing.
        {"dangling", base / "dangling"},
        {"\\\\system\\\\\\l2.ini\\", base / "System" / "L2.ini"},
        {"", base},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveRelative(base, c.relative), c.expected) << c.relative;
    }
}
#endif

TEST_F(ResolveRelativeTest, MissingBaseKeepsTheSpelling) {
    const fs::path base = m_dir / "absent";
    EXPECT_EQ(ResolveRelative(base, "System\\l2.ini"), base / "System" / "l2.ini");
}

TEST(SpelledRelative, JoinsTheComponentsAsSpelled) {
    const struct {
        const char* relative;
        const char* spelled;
    } cases[] = {
        {"System\\L2.ini", "System/L2.ini"},
        {"a/b\\c", "a/b/c"},
        {"\\\\a\\\\b\\", "a/b"},
        {"", ""},
        {"\\", ""},
        {"file.dat", "file.dat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpelledRelative(c.relative), c.spelled) << c.relative;
    }
}

}  // namespace
}  // namespace vestrel
