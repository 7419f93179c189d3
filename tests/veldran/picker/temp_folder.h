// A scratch folder for the picker tests: files of a given size (sparse, so a
// 2 GiB file costs nothing) and last-write time, removed with the folder.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

// A moment in local time, as the directory search reads it back.
inline std::time_t local_time(int year, int month, int day, int hour = 12, int minute = 0,
                              int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class TempFolder {
  public:
    TempFolder() {
        char templ[] = "/tmp/picker-XXXXXX";
        const char* made = mkdtemp(templ);
        EXPECT_NE(made, nullptr);
        path_ = made != nullptr ? made : "/nonexistent";
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // The folder's path, a '/' and the text: a pattern or a file's path.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void add(const std::string& name, off_t size = 1,
             std::time_t written = local_time(2001, 2, 3)) const {
        const std::string file = *this / name;
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << file;
        EXPECT_EQ(::ftruncate(fd, size), 0) << file;
        ::close(fd);
        const timespec times[2] = {{written, 0}, {written, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    }
    void add_folder(const std::string& name) const {
        EXPECT_EQ(::mkdir((*this / name).c_str(), 0755), 0);
    }
    void add_link(const std::string& name, const std::string& target) const {
        EXPECT_EQ(::symlink(target.c_str(), (*this / name).c_str()), 0);
    }

  private:
    std::string path_;
};
