#pragma once
#include "Platform/ImageCodec.h"
#include "tebrin/History/ClipEntry.h"

#include <QFrame>
#include <QPlainTextEdit>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace varnoli {

// The preview's text: a double click on a read-only text asks for an edit; it notes when an
// input method composes in it, so Return and Escape stay the input method's.
class PreviewTextView : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    std::function<void()> onDoubleClick;
    bool hasMarkedText() const { return composing_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    bool composing_ = false;
};

// One history row in full over the popup's content: a text, an image (decoded in the background,
// a late result of an earlier row dropped), or the file or files of a file row; the header gives
// the row's place and label, the footer its metadata. It becomes the editor of a preview edit.
class PreviewOverlay : public QFrame {
public:
    struct Environment {
        std::filesystem::path blobsDir;
        std::function<void(std::function<void()>)> background;  // runs work off the main thread
        std::function<void(std::function<void()>)> main;        // hands work back to the main thread
        std::function<bool(const ClipEntry&)> canOpen;
        std::function<bool(const std::string&)> fileExists;
    };

    explicit PreviewOverlay(Environment environment);

    void attach(QWidget* parent);
    void show(const ClipEntry& entry, int position, int total);
    void beginEditing(const std::string& text, bool returnCommits);
    void endEditing();
    void restoreEditorFocus();
    void updateCommitEnabled();
    // Where an image read in the background arrives; dropped unless `stamp` is still current.
    void imageLoaded(uint64_t stamp, std::optional<RgbaImage> image);

    std::function<void()> onRequestEdit, onRequestOpen, onDiscardEditing, onCommit, onRequestClose;

    bool isEditingText() const { return isEditingText_; }
    uint64_t generation() const { return generation_; }
    QString headerText() const;
    PreviewTextView* textView() const { return textView_; }
    QLabel* imageView() const { return imageView_; }
    QLabel* fileLabel() const { return fileLabel_; }
    QToolButton* editButton() const { return editButton_; }
    QToolButton* openButton() const { return openButton_; }
    QToolButton* commitButton() const { return commitIconButton_; }
    QToolButton* discardButton() const { return discardIconButton_; }
    QToolButton* closeButton() const { return closeButton_; }
    // What the body shows now: "text", "image", "file".
    const char* shownContent() const { return shownContent_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(QWidget* content);
    void showText(const QString& text);
    void installFile(const ClipEntry& entry);
    void showButtons();

    Environment environment_;
    QLabel* headerLabel_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QLabel* metadataLabel_ = nullptr;
    PreviewTextView* textView_ = nullptr;
    QLabel* imageView_ = nullptr;
    QWidget* fileView_ = nullptr;
    QLabel* fileIcon_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QToolButton *editButton_ = nullptr, *openButton_ = nullptr, *commitIconButton_ = nullptr,
                *discardIconButton_ = nullptr, *closeButton_ = nullptr;
    QImage image_;
    uint64_t generation_ = 0;
    bool isEditingText_ = false;
    QString displayHeader_;
    int position_ = 0, total_ = 0;
    QString displayText_;
    bool isTextEntry_ = false;
    bool canOpenEntry_ = false;
    const char* shownContent_ = "";
};

}  // namespace varnoli
