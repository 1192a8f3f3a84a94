// Editing a row before it is pasted, in place or in the preview pane, and the preview pane itself.
// A commit never changes the edited row: the text is added as a new row and pasted.
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/Popup/OpenInApp.h"
#include "tebrin/Popup/RowActions.h"
#include "tebrin/Popup/ui/HistoryItemView.h"
#include "tebrin/Popup/ui/HistoryListView.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Desktop/ui/AppWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>

#include <sys/stat.h>

namespace varnoli {
namespace {

bool existsOnDisk(const std::string& path) {
    struct stat info{};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

}  // namespace

InlineEditor* PopupController::inlineEditor() const { return activeEditorField_.data(); }
PreviewOverlay* PopupController::previewOverlay() const { return previewOverlay_.data(); }

void PopupController::setEditingControlsEnabled() {
    const bool enabled = !isEditing();
    if (pinFilterToggle_) pinFilterToggle_->setEnabled(enabled);
    if (dictationFilterToggle_) dictationFilterToggle_->setEnabled(enabled);
    if (!model_) return;
    model_->forEachMade([&](int row, HistoryItemCell& cell) {
        if (cell.starEnabled == enabled) return;
        cell.starEnabled = enabled;
        model_->changed(row);
    });
}

// ---- Inline editing ----

void PopupController::beginEditing(int row, EditCaret caret) {
    if (isEditing() || row < 0 || row >= int(rows_.size())) return;
    const ClipEntry& entry = rows_[size_t(row)];
    if (!RowActions::isTextRow(entry)) return QApplication::beep();
    QModelIndex index = model_->index(row, 0);
    tableView_->scrollTo(index);
    QRect rect = tableView_->visualRect(index);
    const HistoryItemCell* cell = model_->cell(row);
    const int left = rect.left() + 12 + int(cell ? cell->thumbWidth : 0);
    const int right = HistoryItemView::starRect(rect).left() - 2 - 16 - 4;
    QRect label(left, rect.top(), right - left, rect.height());
    const std::string& text = *entry.text;
    const double width = QFontMetricsF(tableView_->font()).horizontalAdvance(QString::fromStdString(text));
    const bool onScreen = rect.isValid() && tableView_->viewport()->rect().intersects(rect);
    if (!Editing::fitsInlineText(entry, text) || !onScreen || !Editing::fitsInlineWidth(width, label.width()))
        return beginPreviewEditing(row, true);
    editing_ = EditingSession{row, EditMode::inline_, text};
    auto* editor = new InlineEditor(tableView_->viewport());
    editor->setGeometry(label.adjusted(-2, 1, 0, -1));
    editor->setText(QString::fromStdString(text));
    editor->onCommit = [this] { commitEditing(); };
    editor->onMove = [this](int step) { return commitEditingAndMove(step); };
    editor->onCancel = [this] { cancelEditing(EditCancelReason::userCancelled); };
    editor->onEndEditing = [this] {
        if (!isCommitting_ && editing_ && editing_->mode == EditMode::inline_) cancelEditing(EditCancelReason::focusLost);
    };
    QObject::connect(editor, &QLineEdit::textEdited, editor, [this](const QString& now) {
        if (editing_) editing_->text = now.toStdString();
    });
    activeEditorField_ = editor;
    editor->show();
    editor->setFocus();
    if (!editor->hasFocus() && QApplication::focusWidget() != editor && window_->isActiveWindow()) {
        editing_.reset();
        endInlineEditor();
        return QApplication::beep();
    }
    editor->setCursorPosition(caret == EditCaret::start ? 0 : int(editor->text().size()));
    editor->deselect();
    model_->mutableCell(row)->label.text.clear();  // the editor stands where the label was
    model_->changed(row);
    setEditingControlsEnabled();
}

void PopupController::endInlineEditor() {
    if (InlineEditor* editor = activeEditorField_.data()) {
        activeEditorField_ = nullptr;
        editor->onEndEditing = nullptr;
        editor->hide();
        editor->deleteLater();
    }
}

std::optional<std::string> PopupController::takeInlineValue() {
    InlineEditor* editor = activeEditorField_.data();
    isCommitting_ = true;
    tableView_->setFocus();  // ends the editor's editing without a cancel
    std::string value = editor->text().toStdString();
    if (Editing::acceptsInlineValue(value)) return value;
    QApplication::beep();
    returnToInlineEditor();
    return std::nullopt;
}

void PopupController::returnToInlineEditor() {
    if (InlineEditor* editor = activeEditorField_.data()) {
        editor->setFocus();
        editor->end(false);
    }
    isCommitting_ = false;
}

bool PopupController::commitEditing() {
    if (!editing_ || editing_->mode != EditMode::inline_ || !activeEditorField_) return false;
    if (activeEditorField_->hasMarkedText()) return false;
    auto value = takeInlineValue();
    if (!value) return true;
    editing_.reset();
    endInlineEditor();
    isCommitting_ = false;
    closeAndPaste(*value, true);
    return true;
}

bool PopupController::commitEditingAndMove(int step) {
    if (!editing_ || editing_->mode != EditMode::inline_ || !activeEditorField_) return false;
    if (activeEditorField_->hasMarkedText()) return false;
    const int row = editing_->row;
    auto value = takeInlineValue();
    if (!value) return true;
    services_.history.add(*value);
    editing_.reset();
    endInlineEditor();
    isCommitting_ = false;
    fillCells();
    setEditingControlsEnabled();
    if (pendingReload_) {
        pendingReload_ = false;
        loadEntries();
        applyFilter();
    }
    if (!rows_.empty()) {
        tableView_->setFocus();
        selectOnly(std::clamp(row + step, 0, int(rows_.size()) - 1), true);
    } else {
        putQueryCaretAtEnd();
    }
    return true;
}

// ---- Preview editing ----

void PopupController::beginPreviewEditing(int row, bool beepIfUnavailable) {
    if (isEditing()) return;
    if (row < 0 || row >= int(rows_.size()) || !RowActions::isTextRow(rows_[size_t(row)])) {
        if (beepIfUnavailable) QApplication::beep();
        return;
    }
    if (selectedRow() != row || selectedRows().size() != 1) selectOnly(row, true);
    if (!previewOverlay_) showPreview();
    if (!previewOverlay_) return;
    editing_ = EditingSession{row, EditMode::preview, *rows_[size_t(row)].text};
    previewOverlay_->beginEditing(editing_->text, Config::current().editorReturnMode == EditorReturnMode::commit);
    setEditingControlsEnabled();
}

void PopupController::commitPreviewEditing() {
    if (!editing_ || editing_->mode != EditMode::preview || !previewOverlay_ || !window_) return;
    if (previewOverlay_->textView()->hasMarkedText()) return;
    tableView_->setFocus();
    std::string value = previewOverlay_->textView()->toPlainText().toStdString();
    if (!Editing::acceptsPreviewValue(value)) {
        QApplication::beep();
        previewOverlay_->restoreEditorFocus();
        return;
    }
    editing_.reset();
    previewOverlay_->endEditing();
    hidePreview();
    setEditingControlsEnabled();
    closeAndPaste(value, true);
}

// ---- Cancelling ----

void PopupController::cancelEditing(EditCancelReason reason) {
    if (!editing_) return;
    const EditingSession session = *editing_;
    editing_.reset();
    if (session.mode == EditMode::preview) {
        if (previewOverlay_) previewOverlay_->endEditing();
        if (previewOverlay_ && session.row < int(rows_.size())) tableView_->setFocus();
    } else {
        InlineEditor* editor = activeEditorField_.data();
        if (editor && reason != EditCancelReason::focusLost) {
            isCommitting_ = true;
            if (editor->hasFocus()) tableView_->setFocus();
            isCommitting_ = false;
        }
        endInlineEditor();
    }
    finishCancel(session.row, reason);
}

void PopupController::finishCancel(int row, EditCancelReason reason) {
    if (row >= 0 && row < int(rows_.size())) {
        int keep = selectedRow();
        fillCells();
        if (keep >= 0) selectOnly(keep, false);
    }
    setEditingControlsEnabled();
    if (pendingReload_) {
        pendingReload_ = false;
        reloadFromHistory();
    }
    if (reason == EditCancelReason::focusLost)
        services_.main.post([weak = std::weak_ptr<PopupController*>(self_)] {
            auto self = weak.lock();
            if (self && *self) (*self)->restoreFocusAfterEdit();
        });
    else
        restoreFocusAfterEdit();
}

void PopupController::restoreFocusAfterEdit() {
    if (!window_ || isEditing()) return;
    if (!rows_.empty() && !searchField_->hasFocus())
        tableView_->setFocus();
    else if (rows_.empty())
        putQueryCaretAtEnd();
}

// ---- The preview pane ----

void PopupController::showPreview() {
    if (isEditing() || previewOverlay_ || !window_ || !window_->contentView()) return;
    int row = selectedRow();
    if (row < 0 || row >= int(rows_.size())) return QApplication::beep();
    PreviewOverlay::Environment environment;
    environment.blobsDir = rowServices.blobsDir.empty() ? Paths::blobsDir() : rowServices.blobsDir;
    environment.background = rowServices.background;
    if (!environment.background) {
        if (!decodeQueue_) decodeQueue_ = std::make_unique<SerialQueue>("jp.varnoli.app.preview");
        environment.background = [queue = decodeQueue_.get()](std::function<void()> work) { queue->async(std::move(work)); };
    }
    environment.main = [&main = services_.main](std::function<void()> work) { main.post(std::move(work)); };
    environment.canOpen = [blobs = rowServices.blobsDir](const ClipEntry& entry) {
        OpenInApp::Places places;
        places.blobs = blobs;
        return !OpenInApp::urls(entry, places).empty();
    };
    environment.fileExists = existsOnDisk;
    auto* pane = new PreviewOverlay(std::move(environment));
    std::weak_ptr<PopupController*> weak = self_;
    auto weakly = [weak](std::function<void(PopupController&)> work) {
        return [weak, work] {
            auto self = weak.lock();
            if (self && *self) work(**self);
        };
    };
    pane->onRequestEdit = weakly([](PopupController& p) { p.beginPreviewEditing(p.selectedRow(), false); });
    pane->onDiscardEditing = weakly([](PopupController& p) { p.hidePreview(); });
    pane->onRequestClose = pane->onDiscardEditing;
    pane->onCommit = weakly([](PopupController& p) { p.commitPreviewEditing(); });
    pane->onRequestOpen = weakly([](PopupController& p) { p.openSelection(); });
    pane->attach(window_->contentView());
    previewOverlay_ = pane;
    pane->show(rows_[size_t(row)], row + 1, int(rows_.size()));
}

void PopupController::hidePreview() {
    if (!previewOverlay_) return;
    if (editing_ && editing_->mode == EditMode::preview) cancelEditing(EditCancelReason::superseded);
    PreviewOverlay* pane = previewOverlay_.data();
    previewOverlay_ = nullptr;
    pane->hide();
    pane->deleteLater();
    if (!rows_.empty()) tableView_->setFocus();
}

void PopupController::updatePreview() {
    if (!previewOverlay_ || (editing_ && editing_->mode == EditMode::preview)) return;
    int row = selectedRow();
    if (row < 0 || row >= int(rows_.size())) return hidePreview();
    previewOverlay_->show(rows_[size_t(row)], row + 1, int(rows_.size()));
}

void PopupController::selectionChanged() {
    if (editing_ && (selectedRows().size() != 1 || selectedRow() != editing_->row))
        cancelEditing(EditCancelReason::superseded);
    updatePreview();
    updateSelectionCountLabel();
}

void PopupController::scrollPreview(int qtKey) {
    if (!previewOverlay_) return;
    QScrollBar* bar = previewOverlay_->textView()->verticalScrollBar();
    if (qtKey == Qt::Key_Home) bar->setValue(bar->minimum());
    if (qtKey == Qt::Key_End) bar->setValue(bar->maximum());
    if (qtKey == Qt::Key_PageUp) bar->setValue(bar->value() - bar->pageStep());
    if (qtKey == Qt::Key_PageDown) bar->setValue(bar->value() + bar->pageStep());
}

}  // namespace varnoli
