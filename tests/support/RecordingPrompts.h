#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <deque>
#include <utility>
#include <vector>

#include "libs/widgets/Prompts.h"

namespace Tq::Test {

// Answers every prompt with a canned value and records what was shown. A test queues the
// answers it expects to be asked for; a prompt with no queued answer fails the test, so an
// unexpected dialog never goes unnoticed.
class RecordingPrompts : public Tq::Image::IPrompts {
  public:
    // Shared by errors, informations and questions, despite its name.
    struct Error {
        QString text;
        QString caption;
    };

    std::vector<Error> errors;
    std::vector<Error> informations;
    std::vector<Error> questions;
    std::vector<QString> openedDocuments;
    int aboutShown = 0;
    int waitDepth = 0;
    int waitCursorShown = 0;
    QStringList lastSaveFilters;
    QString lastProposedName;
    // The filter the save dialog was asked to propose, and the quality it offered (-1: none);
    // a chosenQuality above 0 is what the user sets there.
    int lastProposedFilter = -1;
    int lastOfferedQuality = -1;
    int chosenQuality = 0;
    QString lastOpenFilter;
    QString lastOpenFolder;
    QString lastSaveFolder;

    // Canned answers, taken front first. An empty string means "cancelled".
    std::deque<QString> openAnswers;
    // Path, then the number handed back through selectedFilter.
    std::deque<std::pair<QString, int>> saveAnswers;
    std::deque<QString> folderAnswers;
    // Answers to yes/no questions: true for Yes.
    std::deque<bool> yesNoAnswers;
    // Result of OpenDocument: empty error means success.
    bool openDocumentSucceeds = true;
    QString openDocumentError = QStringLiteral("The file does not exist.");

    void ShowError(QWidget*, const QString& text, const QString& caption) override {
        errors.push_back({text, caption});
    }
    void ShowInformation(QWidget*, const QString& text, const QString& caption) override {
        informations.push_back({text, caption});
    }
    bool AskYesNo(QWidget*, const QString& text, const QString& caption) override {
        questions.push_back({text, caption});
        if (yesNoAnswers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return false;
        }
        const bool a = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return a;
    }
    QString GetOpenFileName(QWidget*, const QString& filter, const QString& startFolder) override {
        lastOpenFilter = filter;
        lastOpenFolder = startFolder;
        if (openAnswers.empty()) {
            ADD_FAILURE() << "unexpected file-open dialog";
            return {};
        }
        QString a = openAnswers.front();
        openAnswers.pop_front();
        return a;
    }
    QString GetSaveFileName(QWidget*, const QString& proposedName, const QStringList& filters,
                            int* selectedFilter, const QString& startFolder,
                            int* jpegQuality = nullptr) override {
        lastProposedName = proposedName;
        lastProposedFilter = selectedFilter != nullptr ? *selectedFilter : -1;
        lastOfferedQuality = jpegQuality != nullptr ? *jpegQuality : -1;
        if (jpegQuality != nullptr && chosenQuality > 0) {
            *jpegQuality = chosenQuality;
        }
        lastSaveFolder = startFolder;
        lastSaveFilters = filters;
        if (saveAnswers.empty()) {
            ADD_FAILURE() << "unexpected save dialog";
            return {};
        }
        auto a = saveAnswers.front();
        saveAnswers.pop_front();
        if (selectedFilter != nullptr) {
            *selectedFilter = a.second;
        }
        return a.first;
    }
    QString GetExistingDirectory(QWidget*) override {
        if (folderAnswers.empty()) {
            ADD_FAILURE() << "unexpected folder picker";
            return {};
        }
        QString a = folderAnswers.front();
        folderAnswers.pop_front();
        return a;
    }
    bool OpenDocument(const QString& path, QString* errorText) override {
        openedDocuments.push_back(path);
        if (!openDocumentSucceeds && errorText != nullptr) {
            *errorText = openDocumentError;
        }
        return openDocumentSucceeds;
    }
    void ShowAbout(QWidget*) override { ++aboutShown; }
    void SetWaitCursor() override {
        ++waitDepth;
        ++waitCursorShown;
    }
    void RestoreCursor() override { --waitDepth; }
};

}  // namespace Tq::Test
