#pragma once
// A library in a folder of its own under the temporary folder, and programs
// to put in it: the simulated unit's program with the names each case needs.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "library/library.hpp"
#include "params/program_image.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "sim/unit_model.hpp"
#include "support/platform.hpp"
#include "util/files.hpp"

namespace library_test {

namespace fs = std::filesystem;

inline std::shared_ptr<const params::ParamMap> shared_map() {
    static const auto map = std::make_shared<const params::ParamMap>(params::load_param_map());
    return map;
}
inline const params::ParamMap& map() { return *shared_map(); }

// The simulated unit's first program under another name (and tone names).
inline params::ProgramImage program(const std::string& name, const std::array<std::string, 4>& tones = {}) {
    static const params::ProgramImage base = [] {
        sim::UnitModel unit(map());
        unit.load_program(0, 0);
        return params::program_snapshot(unit.memory(), map());
    }();
    params::ProgramImage image = base;
    params::write_area_name(image, map(), "prog", name);
    const char* areas[] = {"d1c", "d2c", "an", "dc"};
    for (size_t i = 0; i < tones.size(); ++i) params::write_area_name(image, map(), areas[i], tones[i]);
    return image;
}

inline std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of the program's .syx file.
inline std::string syx_text(const params::ProgramImage& image) {
    const auto bytes = params::syx_bytes(image, map());
    return {bytes.begin(), bytes.end()};
}

inline library::Query query(const std::string& text) {
    library::Query q;
    q.text = text;
    return q;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("synthdesk-library-" + test_support::user_tag() + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        folder = root / "library";
        fs::create_directories(root);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::unique_ptr<library::Library> open() {
        std::string error;
        auto opened = library::Library::open(shared_map(), folder, error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }

    // A program file put in the folder behind the library's back; its time
    // moved on by `later` seconds, so a rewrite is seen as a change.
    void put(const std::string& rel, const params::ProgramImage& image, int later = 0) {
        const fs::path path = folder / rel;
        fs::create_directories(path.parent_path());
        const auto bytes = params::syx_bytes(image, map());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (later) fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(later));
    }

    // Programs of these names at these places, then the library opened on them.
    std::unique_ptr<library::Library> open_with(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [rel, name] : files) put(rel, program(name));
        return open();
    }

    static std::vector<std::string> names(const std::vector<library::Entry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    }

    static std::vector<std::string> paths(const library::Entry& entry) {
        std::vector<std::string> out;
        for (const auto& p : entry.paths) out.push_back(p.generic_string());
        return out;
    }

    // The only entry with that name.
    static library::Entry named(const library::Library& lib, const std::string& name) {
        auto q = query(name);
        q.limit = 1;
        const auto found = lib.search(q);
        if (found.empty() || found.front().name != name) {
            ADD_FAILURE() << "no entry named " << name;
            return {};
        }
        return found.front();
    }

    fs::path root;
    fs::path folder;
};

}  // namespace library_test
