#include "batch/MultiLoadAndSave.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "batch/BatchFolders.h"
#include "batch/pipeline/BatchJob.h"
#include "libs/widgets/MessageTexts.h"

namespace Tq::Application {

namespace fs = std::filesystem;

MultiLoadAndSave::MultiLoadAndSave(EnhanceConfig& enhanceConfig, Tq::Image::IPrompts& prompts,
                                   QWidget* parent)
    : QDialog(parent), config(enhanceConfig), prompts_(prompts) {
    BuildWindow();
    // The last session's choices, where they still hold.
    const Session last = Remembered();
    cmbExistingOutputs->setCurrentIndex(static_cast<int>(last.existing));
    for (const auto& [box, folder] : {std::pair{txtFrom, last.from}, std::pair{txtTo, last.to}}) {
        if (!folder.isEmpty() && QFileInfo(ToNativePath(folder).c_str()).isDir()) {
            SetFolder(box, folder);
        }
    }
    connect(cmbExistingOutputs, &QComboBox::currentIndexChanged, this, [this] { Remember(); });
}

MultiLoadAndSave::Session& MultiLoadAndSave::Remembered() {
    static Session session;
    return session;
}

void MultiLoadAndSave::Remember() const {
    Session& session = Remembered();
    session.from = txtFrom->toPlainText();
    session.to = txtTo->toPlainText();
    session.existing = ChosenExisting();
}

MultiLoadAndSave::ExistingOutputs MultiLoadAndSave::ChosenExisting() const {
    return static_cast<ExistingOutputs>(std::clamp(cmbExistingOutputs->currentIndex(), 0, 2));
}

void MultiLoadAndSave::NumberOverExisting(std::vector<JobItem>& items) {
    std::set<std::string> taken;
    for (const auto& item : items) {
        if (item.status == ItemStatus::planned) {
            taken.insert(item.output);
        }
    }
    for (auto& item : items) {
        std::error_code ec;
        if (item.status != ItemStatus::planned || !fs::exists(item.output, ec)) {
            continue;
        }
        const fs::path output(item.output);
        const std::string stem = (output.parent_path() / output.stem()).string();
        const std::string extension = output.extension().string();
        for (int n = 1;; ++n) {
            std::string numbered = stem + "-" + std::to_string(n) + extension;
            if (!taken.contains(numbered) && !fs::exists(numbered, ec)) {
                taken.insert(numbered);
                item.output = std::move(numbered);
                break;
            }
        }
    }
}

QString MultiLoadAndSave::SummaryText(const std::vector<JobItem>& items) {
    const JobCounts counts = CountItems(items);
    return tr("Written: %1   Failed: %2   Not images: %3   Left: %4")
        .arg(counts.written)
        .arg(counts.failed)
        .arg(counts.notImages)
        .arg(counts.notStarted + counts.outputExists);
}

void MultiLoadAndSave::BuildWindow() {
    setObjectName(QStringLiteral("MultiLoadAndSave"));
    SetBatchDialogFrame(this);
    setWindowTitle(tr("Multi-Load & Save"));
    // The fixed window, with a row below it for the rule on existing outputs.
    setFixedSize(394, 356);

    auto button = [](QWidget* parent, const char* name, const QString& text, QRect geometry) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        return b;
    };
    // Radio buttons size themselves to their text; the position is fixed.
    auto radio = [this](const char* name, const QString& text, QPoint position) {
        auto* r = new QRadioButton(text, this);
        r->setObjectName(QString::fromLatin1(name));
        r->move(position);
        r->resize(r->sizeHint());
        return r;
    };
    auto folderBox = [](QWidget* parent, const char* name, const QString& tip, QRect geometry) {
        auto* t = new QPlainTextEdit(parent);
        t->setObjectName(QString::fromLatin1(name));
        t->setGeometry(geometry);
        t->setReadOnly(true);
        t->setTabChangesFocus(true);
        t->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        t->setToolTip(tip);
        t->setAcceptDrops(true);
        t->viewport()->setAcceptDrops(true);
        KeepEndInView(t);
        return t;
    };

    btnClose = button(this, "btnClose", tr("&Close"), {260, 280, 100, 23});
    rdoLumora = radio("rdoLumora", tr("&Lumora"), {30, 20});
    rdoGammaCorrection = radio("rdoGammaCorrection", tr("&Gamma Correction"), {170, 20});
    rdoMixed = radio("rdoMixed", tr("&Mixed"), {30, 40});
    rdoLumora->setChecked(true);

    grpSelectFolder = new QGroupBox(tr("&Select Folder"), this);
    grpSelectFolder->setObjectName(QStringLiteral("grpSelectFolder"));
    grpSelectFolder->setGeometry(30, 75, 330, 145);
    btnFrom = button(grpSelectFolder, "btnFrom", tr("&From"), {20, 30, 70, 23});
    txtFrom = folderBox(grpSelectFolder, "txtFrom", tr(fromTip), {100, 20, 210, 50});
    btnTo = button(grpSelectFolder, "btnTo", tr("&To"), {20, 90, 70, 23});
    txtTo = folderBox(grpSelectFolder, "txtTo", tr(toTip), {100, 80, 210, 50});

    cmbImageFileFormat = new QComboBox(this);
    cmbImageFileFormat->setObjectName(QStringLiteral("cmbImageFileFormat"));
    cmbImageFileFormat->setGeometry(40, 242, 70, 20);
    cmbImageFileFormat->setEditable(false);
    // The index is the ImageFileType value itself. The first five are the dialog's own captions
    // ("GIFF" included); the formats added since bring theirs from the format table.
    QStringList formats{QStringLiteral("JPEG"), QStringLiteral("PNG"), QStringLiteral("GIFF"),
                        QStringLiteral("TIFF"), QStringLiteral("BMP")};
    for (const ImageFileType type : Tq::Image::kImageFileTypes) {
        if (static_cast<int>(type) >= formats.size()) {
            const std::string_view caption = Tq::Image::FormatOf(type)->caption;
            formats << QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
        }
    }
    cmbImageFileFormat->addItems(formats);
    cmbImageFileFormat->setCurrentIndex(0);

    btnSaveMultiImageFile =
        button(this, "btnSaveMultiImageFile", tr("&Save Multi-Image File"), {120, 240, 150, 23});
    btnSaveMultiImageFile->setEnabled(false);

    lblExistingOutputs = new QLabel(tr("If an output &exists:"), this);
    lblExistingOutputs->setObjectName(QStringLiteral("lblExistingOutputs"));
    lblExistingOutputs->setGeometry(30, 321, 150, 22);
    cmbExistingOutputs = new QComboBox(this);
    cmbExistingOutputs->setObjectName(QStringLiteral("cmbExistingOutputs"));
    cmbExistingOutputs->setGeometry(190, 321, 170, 22);
    // In the order of ExistingOutputs.
    cmbExistingOutputs->addItems({tr("Overwrite it"), tr("Skip the photo"), tr("Keep both")});
    cmbExistingOutputs->setToolTip(
        tr("Keep both: the new output gets a number after its name (photo-1.jpg)"));
    lblExistingOutputs->setBuddy(cmbExistingOutputs);

    QWidget* const tabOrder[] = {btnClose,
                                 rdoLumora,
                                 rdoGammaCorrection,
                                 rdoMixed,
                                 btnFrom,
                                 txtFrom,
                                 btnTo,
                                 txtTo,
                                 cmbImageFileFormat,
                                 btnSaveMultiImageFile,
                                 cmbExistingOutputs};
    for (size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    txtFrom->viewport()->installEventFilter(this);
    txtTo->viewport()->installEventFilter(this);
    connect(btnClose, &QPushButton::clicked, this, &MultiLoadAndSave::btnClose_Click);
    connect(btnFrom, &QPushButton::clicked, this, &MultiLoadAndSave::btnFrom_Click);
    connect(btnTo, &QPushButton::clicked, this, &MultiLoadAndSave::btnTo_Click);
    connect(btnSaveMultiImageFile, &QPushButton::clicked, this,
            &MultiLoadAndSave::btnSaveMultiImageFile_Click);
}

void MultiLoadAndSave::keyPressEvent(QKeyEvent* event) {
    // Only Close and the system's close command end this dialog; a stray Escape keeps the
    // folders picked.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool MultiLoadAndSave::eventFilter(QObject* watched, QEvent* event) {
    const bool from = watched == txtFrom->viewport();
    if (!from && watched != txtTo->viewport()) {
        return QDialog::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::DragEnter:
            if (from) {
                txtFrom_DragEnter(static_cast<QDragEnterEvent*>(event));
            } else {
                txtTo_DragEnter(static_cast<QDragEnterEvent*>(event));
            }
            return true;
        case QEvent::DragMove:
            // Keep what the enter decided; the read-only text box would refuse it.
            FolderBox_DragEnter(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::Drop:
            if (from) {
                txtFrom_DragDrop(static_cast<QDropEvent*>(event));
            } else {
                txtTo_DragDrop(static_cast<QDropEvent*>(event));
            }
            return true;
        default:
            return QDialog::eventFilter(watched, event);
    }
}

void MultiLoadAndSave::txtFrom_DragEnter(QDragEnterEvent* e) {
    FolderBox_DragEnter(e);
}
void MultiLoadAndSave::txtFrom_DragDrop(QDropEvent* e) {
    FolderBox_DragDrop(txtFrom, e);
}
void MultiLoadAndSave::txtTo_DragEnter(QDragEnterEvent* e) {
    FolderBox_DragEnter(e);
}
void MultiLoadAndSave::txtTo_DragDrop(QDropEvent* e) {
    FolderBox_DragDrop(txtTo, e);
}

void MultiLoadAndSave::FolderBox_DragEnter(QDropEvent* e) {
    // File drops only: a list of paths whose first entry is a local file or folder.
    const QMimeData* mime = e->mimeData();
    if (mime != nullptr && mime->hasUrls() && !mime->urls().isEmpty() &&
        mime->urls().constFirst().isLocalFile()) {
        if (!(e->proposedAction() & (Qt::CopyAction | Qt::MoveAction))) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->acceptProposedAction();
        }
    } else {
        e->ignore();
    }
}

void MultiLoadAndSave::FolderBox_DragDrop(QPlainTextEdit* box, QDropEvent* e) {
    const QMimeData* mime = e->mimeData();
    if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) {
        return;
    }
    const QString path = mime->urls().constFirst().toLocalFile();
    if (path.isEmpty()) {
        return;
    }
    // A path removed since the drag began is ignored.
    const QFileInfo info(path);
    if (!info.exists()) {
        return;
    }
    e->acceptProposedAction();
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    SetFolder(box, QDir::toNativeSeparators(QDir::cleanPath(folder)));
}

void MultiLoadAndSave::btnFrom_Click() {
    const QString folder = prompts_.GetExistingDirectory(this);
    if (!folder.isEmpty()) {
        SetFolder(txtFrom, folder);
    }
}

void MultiLoadAndSave::btnTo_Click() {
    const QString folder = prompts_.GetExistingDirectory(this);
    if (!folder.isEmpty()) {
        SetFolder(txtTo, folder);
    }
}

void MultiLoadAndSave::SetFolder(QPlainTextEdit* box, const QString& folder) {
    // Remembered as chosen, for the next opening.
    struct RememberAfter {
        const MultiLoadAndSave& dialog;
        ~RememberAfter() { dialog.Remember(); }
    } remember{*this};
    const QString emptyTip = box == txtFrom ? tr(fromTip) : tr(toTip);
    ShowFolderInBox(box, folder, emptyTip);
    const QPlainTextEdit* other = box == txtFrom ? txtTo : txtFrom;
    if (CheckSameDirectory() && !other->toPlainText().isEmpty()) {
        ShowFolderInBox(box, QString(), emptyTip);
    }
}

bool MultiLoadAndSave::CheckSameDirectory() {
    const QString from = txtFrom->toPlainText();
    const QString to = txtTo->toPlainText();
    if (from.isEmpty() || to.isEmpty()) {
        return true;
    }
    JobRequest request;
    request.inputs = {ToNativePath(from)};
    request.outputFolder = ToNativePath(to);
    const FolderConflict conflict = CheckFolders(request);
    if (conflict == FolderConflict::same || conflict == FolderConflict::outputInsideInput) {
        btnSaveMultiImageFile->setEnabled(false);
        prompts_.ShowError(
            this,
            conflict == FolderConflict::same
                ? Tq::Image::TranslatedMessage(QString::fromUtf8(Msg::rerrSameDirectory))
                : tr(outputInsideInputText),
            windowTitle());
        return true;
    }
    btnSaveMultiImageFile->setEnabled(true);
    return false;
}

LumoraMethodType MultiLoadAndSave::ChosenMethod() const {
    if (rdoGammaCorrection->isChecked()) {
        return LumoraMethodType::gammaCorrection;
    }
    if (rdoMixed->isChecked()) {
        return LumoraMethodType::mixed;
    }
    return LumoraMethodType::lumora;
}

void MultiLoadAndSave::btnSaveMultiImageFile_Click() {
    // Planned once, before the batch: the listing, what is not an image and the clashes are
    // decided by the job that lumora-batch runs too.
    const auto format = static_cast<ImageFileType>(cmbImageFileFormat->currentIndex());
    JobRequest request;
    request.inputs = {ToNativePath(txtFrom->toPlainText())};
    request.outputFolder = ToNativePath(txtTo->toPlainText());
    request.format = format;
    request.skipExisting = ChosenExisting() == ExistingOutputs::skip;
    Remember();
    JobPlan plan;
    try {
        plan = PlanJob(request);
    } catch (const JobError&) {
        prompts_.ShowError(this, Tq::Image::TranslatedMessage(QString::fromUtf8(Msg::rerrGetFiles)),
                           windowTitle());
        return;
    }
    if (ChosenExisting() == ExistingOutputs::keepBoth) {
        NumberOverExisting(plan.items);
    }
    config.SetLumoraMethod(ChosenMethod());
    RemoveStaleTemporaries(request.outputFolder);
    const std::size_t subfoldersLeftOut = plan.subfoldersLeftOut;
    std::vector<JobItem> results;
    {
        SaveImageProgress progress(config, std::move(plan), format, request.outputFolder, prompts_,
                                   this, fileStep_);
        progress.exec();
        results = progress.FinishAndTakeResults();
    }
    // A lost output must never pass for a written one: whatever failed is listed once, then the
    // inputs the plan did not run (clashes, not images, subfolders left out), then what a stop
    // left out. An error box when something failed, else a note when there is anything to say.
    QStringList parts{SummaryText(results)};
    for (const QString& part : {SaveImageProgress::FailureText(results),
                                SaveImageProgress::OtherOutcomesText(results, subfoldersLeftOut),
                                SaveImageProgress::NotStartedText(results)}) {
        if (!part.isEmpty()) {
            parts.push_back(part);
        }
    }
    const QString text = parts.join(QStringLiteral("\n\n"));
    // Enter then closes the note, and a second Enter must not start the batch again: the run
    // button gives up the focus to Close.
    btnClose->setFocus();
    if (CountItems(results).failed > 0) {
        prompts_.ShowError(this, text, windowTitle());
    } else {
        prompts_.ShowInformation(this, text, windowTitle());
    }
}

void MultiLoadAndSave::btnClose_Click() {
    accept();
}

}  // namespace Tq::Application
