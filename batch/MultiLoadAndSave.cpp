/*
 * Lets the user pick an input folder, an output folder, a method, a file format and a rule for
 * existing outputs, then runs the batch and reports how it went. The edited settings are written
 * straight into the caller's EnhanceConfig, while the chosen method joins them just before a run.
 * Both folder boxes, whether filled by button, drop or the last session, go through SetFolder,
 * whose check alone enables the run button. A run plans the job, renames outputs if both versions
 * are to be kept, hands the plan to SaveImageProgress and builds one message from the results.
 */
#include "batch/MultiLoadAndSave.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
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
#include <QSpinBox>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "batch/BatchFolders.h"
#include "batch/pipeline/BatchJob.h"
#include "engine/Methods.h"
#include "libs/widgets/MessageTexts.h"

namespace Tq::Application {

namespace fs = std::filesystem;

// The config is held by reference, so it must outlive the dialog, and each change of a setting
// reaches the caller at once, whether or not a batch is run.
MultiLoadAndSave::MultiLoadAndSave(EnhanceConfig& enhanceConfig, Tq::Image::IPrompts& prompts,
                                   QWidget* parent)
    : QDialog(parent), config(enhanceConfig), prompts_(prompts) {
    // Comes first because the lines below restore the last choices into widgets that BuildWindow
    // creates.
    BuildWindow();
    // The last session's choices, where they still hold.
    const Session last = Remembered();
    // Set ahead of the folders: SetFolder ends in Remember(), which stores this box's choice too
    // and would otherwise record its first entry.
    cmbExistingOutputs->setCurrentIndex(static_cast<int>(last.existing));
    // The loop reads a copy of the session. Restoring From already calls Remember(), which stores
    // the still empty To box, so reading the live session here would lose the second folder. A
    // folder that is gone by now is skipped.
    for (const auto& [box, folder] : {std::pair{txtFrom, last.from}, std::pair{txtTo, last.to}}) {
        if (!folder.isEmpty() && QFileInfo(ToNativePath(folder).c_str()).isDir()) {
            SetFolder(box, folder);
        }
    }
    // Connected after the restoring, so from here on it is the user's changes that are stored.
    connect(cmbExistingOutputs, &QComboBox::currentIndexChanged, this, [this] { Remember(); });
}

// One session shared by all instances of the dialog. It lives as long as the program and is not
// written to disk, so a new start begins with the defaults.
MultiLoadAndSave::Session& MultiLoadAndSave::Remembered() {
    static Session session;
    return session;
}

// Reads the widgets rather than taking arguments, so it stores what is shown at that moment. A
// folder that SetFolder has refused and cleared is therefore stored as empty.
void MultiLoadAndSave::Remember() const {
    Session& session = Remembered();
    session.from = txtFrom->toPlainText();
    session.to = txtTo->toPlainText();
    session.existing = ChosenExisting();
}

// The entries of the box stand in the order of the enum, so the index is the value. With no entry
// selected Qt gives -1, which the clamp turns into 0, the overwrite choice.
MultiLoadAndSave::ExistingOutputs MultiLoadAndSave::ChosenExisting() const {
    return static_cast<ExistingOutputs>(std::clamp(cmbExistingOutputs->currentIndex(), 0, 2));
}

// Gives a free name to each planned item whose output is already on disk; items with another
// status keep theirs. The names are settled here, before the batch writes anything.
void MultiLoadAndSave::NumberOverExisting(std::vector<JobItem>& items) {
    std::set<std::string> taken;
    // All planned names are gathered before any is changed, so that a numbered name cannot land on
    // one that a later item is going to write.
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
        // The number goes between stem and extension, and only the last extension is split off:
        // a.b.jpg becomes a.b-1.jpg.
        const fs::path output(item.output);
        const std::string stem = (output.parent_path() / output.stem()).string();
        const std::string extension = output.extension().string();
        // Takes the lowest number free both in the plan and on disk. If photo.jpg exists, another
        // item plans photo-1.jpg and photo-2.jpg is on disk, the result is photo-3.jpg. The new
        // name joins the set, so the next item cannot get it as well.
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

// Left adds the items never started to those held back because their output exists: 3 not started
// and 2 existing show as Left: 5.
QString MultiLoadAndSave::SummaryText(const std::vector<JobItem>& items) {
    const JobCounts counts = CountItems(items);
    return tr("Written: %1   Failed: %2   Not images: %3   Left: %4")
        .arg(counts.written)
        .arg(counts.failed)
        .arg(counts.notImages)
        .arg(counts.notStarted + counts.outputExists);
}

// Creates the widgets, fills them from config and connects them last. RecipeChanged reads several
// controls at once, so a signal arriving while some are still missing would use pointers not yet
// set.
void MultiLoadAndSave::BuildWindow() {
    setObjectName(QStringLiteral("MultiLoadAndSave"));
    SetBatchDialogFrame(this);
    setWindowTitle(tr("Multi-Load & Save"));
    // The fixed window, with a row below it for the rule on existing outputs.
    setFixedSize(394, 410);

    auto button = [](QWidget* parent, const char* name, const QString& text, QRect geometry) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        return b;
    };
    // Radio buttons size themselves to their text; the position is fixed.
    auto radio = [this](const char* name, const QString& text, QPoint position) {
        // The method buttons all have the dialog as parent. Qt makes radio buttons with the same
        // parent exclude each other, so moving one into a group box would allow two checked
        // methods.
        auto* r = new QRadioButton(text, this);
        r->setObjectName(QString::fromLatin1(name));
        r->move(position);
        // Sized right away, because the row of further methods below uses width() to place the
        // next button.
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
        // Drag events arrive at the viewport, not at the text box around it, so the viewport has
        // to accept drops and is also where the event filter sits.
        t->viewport()->setAcceptDrops(true);
        KeepEndInView(t);
        return t;
    };

    btnClose = button(this, "btnClose", tr("&Close"), {260, 280, 100, 23});
    rdoLumora = radio("rdoLumora", tr("&Lumora"), {30, 20});
    rdoGammaCorrection = radio("rdoGammaCorrection", tr("&Gamma Correction"), {170, 20});
    rdoMixed = radio("rdoMixed", tr("&Mixed"), {30, 40});
    rdoLumora->setChecked(true);
    // The other methods of the table beside the three, in its order.
    int x = 170;
    // Methods numbered up to mixed have their fixed buttons above; the rest are added from the
    // table, so a new row there gets a button without a change here. A first button 80 wide at x
    // 170 puts the next at 270.
    for (const MethodRow& row : Methods()) {
        if (static_cast<int32_t>(row.method) <= static_cast<int32_t>(LumoraMethodType::mixed)) {
            continue;
        }
        // Built from pointer and length, so the name needs no terminating zero. It must not be
        // empty, since its first letter is made a capital for the object name.
        QString name =
            QString::fromLatin1(row.name.data(), static_cast<qsizetype>(row.name.size()));
        name[0] = name[0].toUpper();
        QRadioButton* r = radio(
            QStringLiteral("rdo%1").arg(name).toLatin1().constData(),
            QCoreApplication::translate("Tq::Application::LumoraViewer", row.caption), {x, 40});
        // ChooseMethod and ChosenMethod search these pairs, which tie each added button to its
        // method.
        rdoMoreMethods.emplace_back(r, row.method);
        x += r->width() + 20;
    }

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
    // Each type must land at the index equal to its value, so the list has to run in rising order
    // without gaps. With five captions present, type 5 is appended at index 5; a type 7 coming
    // next would wrongly get index 6.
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
    // Stays off until CheckSameDirectory has found two folders that may be used together.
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

    // What the batch runs, and the settings that the Adjust panel gives a single photo.
    lblRecipe = new QLabel(this);
    lblRecipe->setObjectName(QStringLiteral("lblRecipe"));
    lblRecipe->setGeometry(30, 351, 334, 20);
    // The dialog owns the label as its parent, so no pointer is kept. The buddy is what gets the
    // focus when the underlined letter is pressed with Alt.
    auto rowLabel = [this](const QString& text, QRect geometry, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setGeometry(geometry);
        l->setBuddy(buddy);
    };
    auto spin = [this](const char* name, QRect geometry, Range range, int32_t value) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setGeometry(geometry);
        // The range goes in before the value: a new QSpinBox runs from 0 to 99 and would cut a
        // larger value to 99.
        s->setRange(range.Lower(), range.Upper());
        s->setValue(value);
        return s;
    };
    numStrength =
        spin("numStrength", {95, 377, 62, 22}, EnhanceConfig::strengthRange, config.Strength());
    numStrength->setSuffix(QStringLiteral(" %"));
    rowLabel(tr("Str&ength:"), {30, 377, 65, 22}, numStrength);
    numContrastLimit = new QDoubleSpinBox(this);
    numContrastLimit->setObjectName(QStringLiteral("numContrastLimit"));
    numContrastLimit->setGeometry(213, 377, 50, 22);
    // 0 is off; the limit itself starts at the bottom of its range.
    numContrastLimit->setRange(0.0, EnhanceConfig::contrastLimitRange.Upper());
    numContrastLimit->setSingleStep(0.5);
    numContrastLimit->setDecimals(1);
    // Qt shows this text in place of the number when the value is at the minimum, here 0.
    numContrastLimit->setSpecialValueText(tr("off"));
    numContrastLimit->setValue(config.ContrastLimit());
    rowLabel(tr("Li&mit:"), {163, 377, 50, 22}, numContrastLimit);
    numTileColumns = spin("numTileColumns", {312, 377, 28, 22}, EnhanceConfig::tileCountRange,
                          config.Tiles().columns);
    numTileRows =
        spin("numTileRows", {342, 377, 28, 22}, EnhanceConfig::tileCountRange, config.Tiles().rows);
    // At 28 pixels wide these boxes have no room for arrows beside the digits.
    numTileColumns->setButtonSymbols(QAbstractSpinBox::NoButtons);
    numTileRows->setButtonSymbols(QAbstractSpinBox::NoButtons);
    numTileColumns->setToolTip(tr("Tiles of the local method: columns"));
    numTileRows->setToolTip(tr("Tiles of the local method: rows"));
    rowLabel(tr("T&iles:"), {268, 377, 44, 22}, numTileColumns);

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
    std::vector<QWidget*> order(std::begin(tabOrder), std::end(tabOrder));
    // Index 4 is the place just after Close and the three fixed methods. Inserting there in
    // reverse leaves table order: for A and B, B goes in first and A then pushes it back.
    for (auto it = rdoMoreMethods.rbegin(); it != rdoMoreMethods.rend(); ++it) {
        order.insert(order.begin() + 4, it->first);
    }
    order.insert(order.end(), {numStrength, numContrastLimit, numTileColumns, numTileRows});
    // setTabOrder links one pair at a time, so the pairs must be set from front to back to form a
    // single chain.
    for (size_t i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // toggled also fires for the button that goes off, so one change of method runs RecipeChanged
    // twice. It works everything out from the controls again, so the repeat does no harm.
    for (QRadioButton* r : {rdoLumora, rdoGammaCorrection, rdoMixed}) {
        connect(r, &QRadioButton::toggled, this, &MultiLoadAndSave::RecipeChanged);
    }
    for (const auto& [r, method] : rdoMoreMethods) {
        connect(r, &QRadioButton::toggled, this, &MultiLoadAndSave::RecipeChanged);
    }
    connect(numStrength, &QSpinBox::valueChanged, this, &MultiLoadAndSave::RecipeChanged);
    connect(numContrastLimit, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        // Between off and the bottom of the range there is no limit to take: up goes to the
        // bottom, down to off.
        if (v > 0.0 && v < EnhanceConfig::contrastLimitRange.Lower()) {
            // setValue emits valueChanged again, so this handler is entered a second time with the
            // settled value, and that inner call runs RecipeChanged. The return keeps the value in
            // between out of config.
            numContrastLimit->setValue(v >= 0.5 ? EnhanceConfig::contrastLimitRange.Lower() : 0.0);
            return;
        }
        RecipeChanged();
    });
    connect(numTileColumns, &QSpinBox::valueChanged, this, &MultiLoadAndSave::RecipeChanged);
    connect(numTileRows, &QSpinBox::valueChanged, this, &MultiLoadAndSave::RecipeChanged);
    // Nothing has fired yet, so this first call fills the recipe line, switches off the controls
    // the method does not read and writes the values back as the controls' ranges have limited
    // them.
    RecipeChanged();

    // Installed once both boxes exist, as eventFilter compares against both viewports.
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
        // Accepting the event ends its way here. Passed on, QDialog would answer it with reject()
        // and close the window.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Takes over the drags on both folder boxes. Returning true keeps the event from the text box,
// which would otherwise apply its own rules for dropped text; other events go on as usual.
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

// Takes the base class QDropEvent so that it can serve both the enter and the move events. Only
// the first entry is looked at, as the drop uses no other.
void MultiLoadAndSave::FolderBox_DragEnter(QDropEvent* e) {
    // File drops only: a list of paths whose first entry is a local file or folder.
    const QMimeData* mime = e->mimeData();
    if (mime != nullptr && mime->hasUrls() && !mime->urls().isEmpty() &&
        mime->urls().constFirst().isLocalFile()) {
        // When the source proposes neither copy nor move, for example a link, copy is set instead.
        // That needs plain accept(), because acceptProposedAction() would put the proposed action
        // back.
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

// Takes the first path of the drop and passes its folder to SetFolder. An entry that is not a
// local file gives an empty path and changes nothing.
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
    // A dropped file stands for the folder it lies in: /photos/a.jpg gives /photos, while /photos
    // itself is taken as it is.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    SetFolder(box, QDir::toNativeSeparators(QDir::cleanPath(folder)));
}

// An empty answer means no folder was chosen; the box and the remembered session then stay as they
// were.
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

// Shows the folder first, because CheckSameDirectory reads the boxes, and takes it back if the
// pair is refused. With /a in From, choosing /a for To reports the error and empties To, leaving
// From alone.
void MultiLoadAndSave::SetFolder(QPlainTextEdit* box, const QString& folder) {
    // Remembered as chosen, for the next opening.
    struct RememberAfter {
        const MultiLoadAndSave& dialog;
        // Runs on leaving SetFolder, after a refused folder has been cleared, so a refused folder
        // is not offered at the next opening.
        ~RememberAfter() { dialog.Remember(); }
    } remember{*this};
    const QString emptyTip = box == txtFrom ? tr(fromTip) : tr(toTip);
    ShowFolderInBox(box, folder, emptyTip);
    // CheckSameDirectory also returns true when a folder is still missing. Looking at the other
    // box tells that case from a real conflict; without it the first folder picked would be wiped
    // at once.
    const QPlainTextEdit* other = box == txtFrom ? txtTo : txtFrom;
    if (CheckSameDirectory() && !other->toPlainText().isEmpty()) {
        ShowFolderInBox(box, QString(), emptyTip);
    }
}

// True means that the batch cannot run with these boxes, either because one is empty or because
// the folders clash. An empty box gives no message and leaves the run button as it is; a clash
// switches it off, a good pair on.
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
    // These two results are the ones refused here; any other lets the button be enabled.
    if (conflict == FolderConflict::same || conflict == FolderConflict::outputInsideInput) {
        btnSaveMultiImageFile->setEnabled(false);
        prompts_.ShowError(
            this,
            conflict == FolderConflict::same
                ? Tq::Image::TranslatedMessage(Tq::Common::Failure(Tq::Common::Reason::sameFolder))
                : tr(outputInsideInputText),
            windowTitle());
        return true;
    }
    btnSaveMultiImageFile->setEnabled(true);
    return false;
}

// Checking a button fires toggled, so the recipe follows by itself. A method without a button
// leaves the present choice standing.
void MultiLoadAndSave::ChooseMethod(LumoraMethodType method) {
    switch (method) {
        case LumoraMethodType::lumora:
            rdoLumora->setChecked(true);
            return;
        case LumoraMethodType::gammaCorrection:
            rdoGammaCorrection->setChecked(true);
            return;
        case LumoraMethodType::mixed:
            rdoMixed->setChecked(true);
            return;
        default:
            break;
    }
    for (const auto& [r, m] : rdoMoreMethods) {
        if (m == method) {
            r->setChecked(true);
        }
    }
}

// Copies the controls into config, then brings the enabled states and the recipe line into step.
// Values are stored even when the method does not read them, so they are kept when the user
// switches methods. The method itself is not stored here but passed on to RecipeText.
void MultiLoadAndSave::RecipeChanged() {
    config.SetStrength(numStrength->value());
    config.SetContrastLimit(numContrastLimit->value());
    config.SetTiles({numTileColumns->value(), numTileRows->value()});
    const MethodRow& row = MethodOf(ChosenMethod());
    // The controls a method does not read are shown off.
    numContrastLimit->setEnabled(row.Takes(takesContrastLimit));
    numTileColumns->setEnabled(row.Takes(takesTiles));
    numTileRows->setEnabled(row.Takes(takesTiles));
    const QString text = RecipeText(config, ChosenMethod());
    // The label has a fixed width, so a long recipe is cut with an ellipsis there and given in
    // full as the tool tip.
    lblRecipe->setText(
        lblRecipe->fontMetrics().elidedText(text, Qt::ElideRight, lblRecipe->width()));
    lblRecipe->setToolTip(text);
}

// Lists the settings that the table says the method reads, plus the strength, which is shown for
// every method. One that takes target and gamma, with full range, automatic gamma and strength 80,
// gives its caption followed by "range 0-255, gamma auto, strength 80 %".
QString MultiLoadAndSave::RecipeText(const EnhanceConfig& config, LumoraMethodType method) {
    const MethodRow& row = MethodOf(method);
    QStringList parts{QCoreApplication::translate("Tq::Application::LumoraViewer", row.caption)};
    if (row.Takes(takesTarget)) {
        switch (config.IntensityOutputMethod()) {
            case IntensityOutputType::keepIntensity:
                parts << tr("each photo's range");
                break;
            case IntensityOutputType::outputFullRange:
                parts << tr("range 0-255");
                break;
            case IntensityOutputType::manualRange:
                parts
                    << tr("range %1-%2").arg(config.Limits().Lower()).arg(config.Limits().Upper());
                break;
        }
    }
    if (row.Takes(takesGamma)) {
        parts << (config.IsAutoGamma() ? tr("gamma auto")
                                       : tr("gamma %1 over %2-%3")
                                             .arg(config.Gamma(), 0, 'f', 1)
                                             .arg(config.GammaLimits().Lower())
                                             .arg(config.GammaLimits().Upper()));
    }
    parts << tr("strength %1 %").arg(config.Strength());
    if (row.Takes(takesContrastLimit)) {
        // The method in config may still be an earlier one, as it is set only when a run starts.
        // The copy gets the limit for the method asked about without changing the caller's
        // settings.
        EnhanceConfig chosen = config;
        chosen.SetLumoraMethod(method);
        const double limit = chosen.EffectiveContrastLimit();
        parts << (limit > 0.0 ? tr("limit %1").arg(limit, 0, 'f', 1) : tr("no limit"));
    }
    if (row.Takes(takesTiles)) {
        parts << tr("tiles %1 x %2").arg(config.Tiles().columns).arg(config.Tiles().rows);
    }
    return tr("Recipe: %1").arg(parts.join(QStringLiteral(", ")));
}

// The added methods are looked up first, then the fixed ones. Lumora is what remains, so it is
// also the answer if no button is checked.
LumoraMethodType MultiLoadAndSave::ChosenMethod() const {
    for (const auto& [r, method] : rdoMoreMethods) {
        if (r->isChecked()) {
            return method;
        }
    }
    if (rdoGammaCorrection->isChecked()) {
        return LumoraMethodType::gammaCorrection;
    }
    if (rdoMixed->isChecked()) {
        return LumoraMethodType::mixed;
    }
    return LumoraMethodType::lumora;
}

// Plans, runs and reports one batch. The folders are read from the boxes again without a new
// check, relying on the run button being enabled only for a pair that passed.
void MultiLoadAndSave::btnSaveMultiImageFile_Click() {
    // Planned once, before the batch: the listing, what is not an image and the clashes are
    // decided by the job that lumora-batch runs too.
    const auto format = static_cast<ImageFileType>(cmbImageFileFormat->currentIndex());
    JobRequest request;
    request.inputs = {ToNativePath(txtFrom->toPlainText())};
    request.outputFolder = ToNativePath(txtTo->toPlainText());
    request.format = format;
    // The planner is told only about skipping. Keeping both is done below on the finished plan,
    // and overwriting leaves the planned names alone.
    request.skipExisting = ChosenExisting() == ExistingOutputs::skip;
    Remember();
    JobPlan plan;
    try {
        plan = PlanJob(request);
    } catch (const JobError&) {
        // The listing failed before anything was run, so the dialog stays open with its choices
        // and the user can pick another folder.
        prompts_.ShowError(
            this,
            Tq::Image::TranslatedMessage(Tq::Common::Failure(Tq::Common::Reason::listFromFolder)),
            windowTitle());
        return;
    }
    // Needs the output names from the plan and must come before the plan is moved into the
    // progress dialog.
    if (ChosenExisting() == ExistingOutputs::keepBoth) {
        NumberOverExisting(plan.items);
    }
    // The method enters config here, and RecipeChanged then copies the other controls once more,
    // so the batch runs with what the dialog shows.
    config.SetLumoraMethod(ChosenMethod());
    RecipeChanged();
    RemoveStaleTemporaries(request.outputFolder);
    // Read out now, because the plan is moved away in the block below and the report still needs
    // this number.
    const std::size_t subfoldersLeftOut = plan.subfoldersLeftOut;
    std::vector<JobItem> results;
    {
        // The block ends the life of the progress dialog before the report opens. The results are
        // therefore moved into the outer variable while it still exists.
        SaveImageProgress progress(config, std::move(plan), format, request.outputFolder, prompts_,
                                   this, fileStep_);
        progress.exec();
        results = progress.FinishAndTakeResults();
    }
    // A lost output must never pass for a written one: whatever failed is listed once, then the
    // inputs the plan did not run (clashes, not images, subfolders left out), then what a stop
    // left out. An error box when something failed, else a note when there is anything to say.
    QStringList parts{SummaryText(results)};
    // Texts that come back empty are left out, so the message has no blank paragraphs. The summary
    // counts are not tested and open every report.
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
    // Only failed items make it an error. Photos skipped, not images or left after a stop are
    // reported as information.
    if (CountItems(results).failed > 0) {
        prompts_.ShowError(this, text, windowTitle());
    } else {
        prompts_.ShowInformation(this, text, windowTitle());
    }
}

// Nothing has to be stored on closing: SetFolder and the box for existing outputs have called
// Remember() at each change.
void MultiLoadAndSave::btnClose_Click() {
    accept();
}

}  // namespace Tq::Application
