// A Dialogs double for the window tests: records every call and answers from queues.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include <QString>

#include "dashboard/dialogs.h"

namespace trimlet::dashboard::testing {

struct DialogCall {
    QString kind;  // information, warning, error, question, choose_folder
    QString title;
    QString text;  // for choose_folder: the starting folder
};

class RecordingDialogs final : public Dialogs {
public:
    std::vector<DialogCall> calls;
    std::deque<bool> answers;     // for question; none left: no
    std::deque<QString> folders;  // for choose_folder; a null text or none left: cancel

    void information(const QString& title, const QString& text) override {
        calls.push_back({QStringLiteral("information"), title, text});
    }
    void warning(const QString& title, const QString& text) override {
        calls.push_back({QStringLiteral("warning"), title, text});
    }
    void error(const QString& title, const QString& text) override {
        calls.push_back({QStringLiteral("error"), title, text});
    }
    bool question(const QString& title, const QString& text) override {
        calls.push_back({QStringLiteral("question"), title, text});
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<QString> choose_folder(const QString& title, const QString& start) override {
        calls.push_back({QStringLiteral("choose_folder"), title, start});
        if (folders.empty()) return std::nullopt;
        const QString f = folders.front();
        folders.pop_front();
        if (f.isNull()) return std::nullopt;
        return f;
    }
};

}  // namespace trimlet::dashboard::testing
