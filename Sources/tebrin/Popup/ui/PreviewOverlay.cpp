#include "tebrin/Popup/ui/PreviewOverlay.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Popup/PreviewContent.h"
#include "tebrin/Popup/RowActions.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Popup/ui/RgbaQImage.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace varnoli {
using L10n::localized;
namespace {

QToolButton* headerButton(const QString& glyph, std::string_view a11y) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(glyph);
    button->setAccessibleName(tx(a11y));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setStyleSheet("QToolButton { border: none; color: palette(mid); font-size: 13pt; }");
    return button;
}

}  // namespace

void PreviewTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (isReadOnly() && onDoubleClick) return onDoubleClick();
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

void PreviewTextView::inputMethodEvent(QInputMethodEvent* event) {
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

PreviewOverlay::PreviewOverlay(Environment environment) : environment_(std::move(environment)) {
    setObjectName("previewOverlay");
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet("#previewOverlay { border-radius: 12px; background: palette(window); }");

    headerLabel_ = new QLabel;
    headerLabel_->setStyleSheet("color: palette(mid);");
    headerLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    editButton_ = headerButton(QStringLiteral("\u270E"), "popup.preview.edit.a11y");
    openButton_ = headerButton(QStringLiteral("\u2197"), "popup.preview.open.a11y");
    commitIconButton_ = headerButton(QStringLiteral("\u2713"), "popup.preview.commit.a11y");
    discardIconButton_ = headerButton(QStringLiteral("\u2715"), "popup.preview.discard.a11y");
    discardIconButton_->setToolTip(tx("popup.preview.discard.tip"));
    closeButton_ = headerButton(QStringLiteral("\u2715"), "popup.preview.close.a11y");
    closeButton_->setToolTip(tx("popup.preview.close.tip"));
    commitIconButton_->hide();
    discardIconButton_->hide();
    auto call = [](std::function<void()>& callback) {
        return [&callback] {
            if (callback) callback();
        };
    };
    connect(editButton_, &QToolButton::clicked, this, call(onRequestEdit));
    connect(openButton_, &QToolButton::clicked, this, call(onRequestOpen));
    connect(commitIconButton_, &QToolButton::clicked, this, call(onCommit));
    connect(discardIconButton_, &QToolButton::clicked, this, call(onDiscardEditing));
    connect(closeButton_, &QToolButton::clicked, this, call(onRequestClose));

    auto* header = new QHBoxLayout;
    header->addWidget(headerLabel_, 1);
    header->addSpacing(6);
    header->setSpacing(8);
    for (QToolButton* button : {editButton_, openButton_, commitIconButton_, discardIconButton_, closeButton_})
        header->addWidget(button);

    body_ = new QWidget;
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    body_->installEventFilter(this);

    textView_ = new PreviewTextView;
    textView_->setReadOnly(true);
    textView_->setTextInteractionFlags(Qt::NoTextInteraction);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setUndoRedoEnabled(false);
    textView_->setStyleSheet("QPlainTextEdit { background: transparent; }");
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView_->setParent(body_);
    textView_->hide();
    connect(textView_, &QPlainTextEdit::textChanged, this, [this] { updateCommitEnabled(); });
    textView_->onDoubleClick = [this] {
        if (!isEditingText_ && isTextEntry_ && onRequestEdit) onRequestEdit();
    };

    imageView_ = new QLabel(body_);
    imageView_->setAlignment(Qt::AlignCenter);
    imageView_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imageView_->hide();

    fileView_ = new QWidget(body_);
    auto* fileColumn = new QVBoxLayout(fileView_);
    fileColumn->setSpacing(10);
    fileColumn->addStretch(1);
    fileIcon_ = new QLabel;
    fileIcon_->setAlignment(Qt::AlignCenter);
    fileIcon_->setFixedHeight(64);
    fileColumn->addWidget(fileIcon_);
    fileLabel_ = new QLabel;
    fileLabel_->setAlignment(Qt::AlignCenter);
    fileLabel_->setWordWrap(true);
    fileLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileColumn->addWidget(fileLabel_);
    fileColumn->addStretch(1);
    fileView_->hide();

    metadataLabel_ = new QLabel;
    metadataLabel_->setWordWrap(true);
    metadataLabel_->setStyleSheet("color: palette(mid); font-size: 8pt;");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addLayout(header);
    column->addWidget(body_, 1);
    column->addWidget(metadataLabel_);
}

void PreviewOverlay::attach(QWidget* parent) {
    setParent(parent);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();
    QFrame::show();
}

bool PreviewOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == parent()) setGeometry(static_cast<QWidget*>(watched)->rect());
        if (watched == body_ && !image_.isNull())
            imageView_->setPixmap(QPixmap::fromImage(image_.scaled(body_->size().boundedTo(image_.size()),
                                                                   Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    return QFrame::eventFilter(watched, event);
}

void PreviewOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }  // never falls through to the list

QString PreviewOverlay::headerText() const { return headerLabel_->text(); }

void PreviewOverlay::fill(QWidget* content) {
    for (QWidget* view : {static_cast<QWidget*>(textView_), static_cast<QWidget*>(imageView_),
                          fileView_}) {
        bodyLayout_->removeWidget(view);
        view->hide();
    }
    bodyLayout_->addWidget(content);
    content->show();
}

void PreviewOverlay::showText(const QString& shown) {
    textView_->setPlainText(shown);
    fill(textView_);
    textView_->verticalScrollBar()->setValue(0);
    shownContent_ = "text";
}

void PreviewOverlay::show(const ClipEntry& entry, int position, int total) {
    const uint64_t stamp = ++generation_;
    position_ = position;
    total_ = total;
    isTextEntry_ = RowActions::isTextRow(entry);
    canOpenEntry_ = environment_.canOpen && environment_.canOpen(entry);
    displayText_ = QString::fromStdString(entry.text.value_or(""));
    displayHeader_ = QString::fromStdString(PreviewContent::header(entry, position, total));
    const Config config = Config::current();
    editButton_->setToolTip(tx("popup.preview.edit.tip", {HotKey::combinationText(config.editKeyCode, config.editModifiers)}));
    openButton_->setToolTip(tx("popup.preview.open.tip", {HotKey::combinationText(config.openKeyCode, config.openModifiers)}));
    showButtons();
    headerLabel_->setText(displayHeader_);
    const QString metadata = QString::fromStdString(entry.metadataSummary());
    metadataLabel_->setText(metadata);
    metadataLabel_->setVisible(!metadata.isEmpty());
    image_ = {};
    if (entry.kind == "image") {
        imageView_->clear();
        fill(imageView_);
        shownContent_ = "image";
        QPointer<PreviewOverlay> weak(this);
        auto deliver = environment_.main;
        environment_.background([weak, deliver, stamp, entry, blobs = environment_.blobsDir] {
            auto image = PreviewContent::loadImage(entry, blobs);
            deliver([weak, stamp, image = std::move(image)]() mutable {
                if (weak) weak->imageLoaded(stamp, std::move(image));
            });
        });
    } else if (entry.kind == "file") {
        installFile(entry);
    } else {
        showText(displayText_);
    }
}

void PreviewOverlay::imageLoaded(uint64_t stamp, std::optional<RgbaImage> image) {
    if (stamp != generation_) {
        if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "popup: preview image dropped (row changed)");
        return;
    }
    if (!image) return showText(tx("popup.preview.imageMissing"));
    image_ = toQImage(*image);
    imageView_->setPixmap(QPixmap::fromImage(
        image_.scaled(body_->size().boundedTo(image_.size()).expandedTo(QSize(1, 1)), Qt::KeepAspectRatio,
                      Qt::SmoothTransformation)));
}

void PreviewOverlay::installFile(const ClipEntry& entry) {
    auto exists = [this](const std::string& path) { return environment_.fileExists && environment_.fileExists(path); };
    const auto paths = entry.filePaths();
    if (paths.size() >= 2) return showText(QString::fromStdString(PreviewContent::manyFilesText(entry, exists)));
    const bool there = paths.size() == 1 && exists(paths.front());
    const QIcon icon = style()->standardIcon(there ? QStyle::SP_FileIcon : QStyle::SP_MessageBoxQuestion);
    fileIcon_->setPixmap(icon.pixmap(64, 64));
    fileLabel_->setText(QString::fromStdString(PreviewContent::singleFileText(entry, there)));
    fill(fileView_);
    shownContent_ = "file";
}

void PreviewOverlay::showButtons() {
    const bool editing = isEditingText_;
    editButton_->setVisible(!editing && isTextEntry_);
    openButton_->setVisible(!editing && canOpenEntry_);
    closeButton_->setVisible(!editing);
    commitIconButton_->setVisible(editing);
    discardIconButton_->setVisible(editing);
}

void PreviewOverlay::beginEditing(const std::string& edited, bool returnCommits) {
    if (isEditingText_) return;
    isEditingText_ = true;
    textView_->setReadOnly(false);
    textView_->setTextInteractionFlags(Qt::TextEditorInteraction);
    textView_->setUndoRedoEnabled(true);
    showText(QString::fromStdString(edited));
    commitIconButton_->setToolTip(tx(returnCommits ? "popup.preview.commit.tip.return" : "popup.preview.commit.tip.cmdReturn"));
    showButtons();
    headerLabel_->setText(tx("popup.preview.editing", {int64_t(position_), int64_t(total_)}));
    updateCommitEnabled();
    restoreEditorFocus();
}

void PreviewOverlay::endEditing() {
    if (!isEditingText_) return;
    isEditingText_ = false;
    textView_->setUndoRedoEnabled(false);  // drops the undo history
    textView_->setReadOnly(true);
    textView_->setTextInteractionFlags(Qt::NoTextInteraction);
    showText(displayText_);
    showButtons();
    headerLabel_->setText(displayHeader_);
}

void PreviewOverlay::restoreEditorFocus() {
    textView_->setFocus();
    textView_->moveCursor(QTextCursor::End);
    textView_->ensureCursorVisible();
}

void PreviewOverlay::updateCommitEnabled() {
    commitIconButton_->setEnabled(!RowActions::isBlank(textView_->toPlainText().toStdString()));
}

}  // namespace varnoli
