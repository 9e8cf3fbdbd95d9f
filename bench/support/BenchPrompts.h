#pragma once

// The prompts of the benchmark programs that drive a window: nothing ever waits on a person.

#include <QString>
#include <QStringList>
#include <cstdio>
#include <deque>

#include "libs/widgets/Prompts.h"

namespace Tq::Bench {

// Folder pickers take their answers from `folders`, front first (cancelled once they run out);
// an error box is printed and counted, so that the benchmark can fail at its end; every question
// is answered No and every other dialog cancelled.
class BenchPrompts : public Tq::Image::IPrompts {
  public:
    std::deque<QString> folders;
    int errors = 0;

    void ShowError(QWidget*, const QString& text, const QString&) override {
        std::fprintf(stderr, "unexpected error box: %s\n", qPrintable(text));
        ++errors;
    }
    void ShowInformation(QWidget*, const QString&, const QString&) override {}
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
    QString GetOpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString GetSaveFileName(QWidget*, const QString&, const QStringList&, int*,
                            const QString&, int*) override {
        return {};
    }
    QString GetExistingDirectory(QWidget*) override {
        if (folders.empty()) {
            return {};
        }
        QString folder = folders.front();
        folders.pop_front();
        return folder;
    }
    bool OpenDocument(const QString&, QString*) override { return false; }
    void ShowAbout(QWidget*) override {}
    void SetWaitCursor() override {}
    void RestoreCursor() override {}
};

}  // namespace Tq::Bench
