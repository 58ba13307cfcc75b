/*
 * Builds mapping rules and a scratch directory for tests. keyTrigger makes the trigger that
 * makeRule takes, and TemporaryFolder ties a directory on disk to a C++ scope.
 */
#pragma once

#include "model/MappingRule.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace brindlewave::testing {

// The id is random, so two calls with equal arguments still give different rules, while the date
// is fixed.
inline MappingRule
makeRule(InputTrigger trigger, bool isEnabled = true,
         MappingAction action = {MappingAction::RemapKey{8, ModifierMask::command}},
         std::string name = "") {
    return MappingRule{Uuid::random(),    std::move(name), isEnabled,        trigger,
                       std::move(action), false,           Date{786931200.5}};
}

inline InputTrigger keyTrigger(uint16_t keyCode, ModifierMask modifiers = {}) {
    return InputTrigger::stored(TriggerInput::key(keyCode), modifiers);
}

// A fresh folder per test, removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brindlewave-test-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace brindlewave::testing
