// The fixture of the replace tests: a target and its temporary file, and seams that record
// every wait and every attempt.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crop/crop.h"
#include "crop/engine.h"
#include "fixtures.h"

namespace trimlet::crop::testing {

inline const std::string LOCKED_TEXT =
    "plan.pdf is locked by another program (is it open in a PDF viewer?) - close it and re-plot. [";

class ReplaceLocked : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_bytes(target, "old plot");
        testing::write_bytes(tmp, "new plot");
    }

    // Seams that record every wait and every attempt; `outcome` decides each attempt (nothing:
    // do the real replace).
    ReplaceSeams record(std::function<std::optional<platform::OsFailure>(int attempt)> outcome) {
        return ReplaceSeams{[this](double s) { waits.push_back(s); },
                            [this, outcome](const std::string& from, const std::string& to) {
                                ++attempts;
                                if (outcome) {
                                    if (auto f = outcome(attempts)) return f;
                                }
                                return platform::replace_file(from, to);
                            },
                            {}};
    }

    TempDir dir;
    std::string target = dir.file("plan.pdf");
    std::string tmp = dir.file("plan.pdf.4242.tmp");
    std::vector<double> waits;
    int attempts = 0;
};

inline const platform::OsFailure REFUSED{true, "Permission denied"};

}  // namespace trimlet::crop::testing
