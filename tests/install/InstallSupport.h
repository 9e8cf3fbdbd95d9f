#pragma once

// Runs installed programs the way a user would: from a folder of their own, with the
// environment they have, through tests/cli/Child.h.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/Child.h"

namespace LumoraTest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "lumora-install-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Runs `program args...` in `folder`, with `env` set (a value of nullopt unsets the variable),
// and puts the test process's folder and environment back afterwards.
inline RunResult RunIn(const fs::path& folder, const std::string& program,
                       const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env = {}) {
    std::map<std::string, std::optional<std::string>> saved;
    for (const auto& [name, value] : env) {
        const char* old = ::getenv(name.c_str());
        saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    RunResult result = RunProgram(program, args);
    fs::current_path(previous);
    for (const auto& [name, value] : saved) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    return result;
}

inline std::string Describe(const RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
           "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// The tools the tests run, found at configure time; empty when missing.
inline ::testing::AssertionResult HaveTool(const char* name, const std::string& path) {
    if (path.empty()) {
        return ::testing::AssertionFailure() << name << " is not installed (scripts/setup.sh)";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace LumoraTest
