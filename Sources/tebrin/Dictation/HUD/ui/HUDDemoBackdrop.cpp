/*
 * Makes the windows that stand behind a HUD in a screenshot, and waits until they are really on
 * screen. Both makers measure the primary screen's visible area, build a widget and hand it to
 * makeBackdropWindow, which places and shows it. The returned pointer owns the window, so it
 * disappears as soon as the caller lets go of it. waitUntilDrawn comes after the makers and runs
 * the application's event loop, so other handlers may run during the call.
 */
#include "tebrin/Dictation/HUD/ui/HUDDemoBackdrop.h"

#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Desktop/ui/WindowLevels.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

// Adjacent literals join without a break, so each paragraph is one long line that wraps to the
// window's width; only the written \n starts a new one.
const char* const lightPage =
    "11 月の進め方\n"
    "来週の水曜までに、見積もりの見直しと日程の調整を終えます。"
    "営業部からの要望は三点あり、どれも必ず今月中に返事が必要です。"
    "まず価格の条件を確かめ、次に納期を前に倒せるかを製造部と相談します。"
    "最後に、説明の資料を一枚にまとめて全員に共有します。"
    "\n"
    "打ち合わせは毎週の火曜と金曜の午後です。"
    "出られない日は前日までに知らせてください。"
    "決まったことは議事録に残し、担当と期限を必ず書き添えます。"
    "迷うことがあれば、いつでも声をかけてください。";

// Here each code line ends in its own \n. makeText looks for func, let, return and // in this text
// to colour them, so a changed listing may need other words there.
const char* const darkPage =
    "// 見本の画面です。中身に意味はありません\n"
    "func summary(of notes: [Note], limit: Int) -> String {\n"
    "    let open = notes.filter { !$0.isDone && $0.dueDate != nil }\n"
    "    let titles = open.map { $0.title }\n"
    "    // 期限の近いものから順に並べて返す\n"
    "    let sorted = titles.sorted().prefix(limit)\n"
    "    return sorted.joined(separator: \"、\")\n"
    "}\n"
    "let text = summary(of: sampleNotes.filter { $0.owner == you }, limit: 5)";

QColor srgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// The flags every backdrop shares: no frame, no focus, no pointer; above ordinary windows when
// the level asks for it.
void makeBackdropWindow(QWidget& window, const Rect& frame, int level) {
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    // Has to be set before show(), or showing the backdrop could take activation from the window
    // in use.
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setWindowTitle("Varnoli backdrop");
    // Level and frame are set while the window is still hidden, so it first appears in its final
    // place.
    WindowLevels::setLevel(&window, level);
    ScreenPlacement::setFrame(window, frame);
    window.show();
    window.raise();
}

// Colours every occurrence of `word` in the document.
void colourAll(QTextDocument& document, const QString& word, const QColor& colour) {
    // Only the foreground is set, and merging leaves the font and the other properties of the text
    // as they were.
    QTextCharFormat format;
    format.setForeground(colour);
    // Each search starts where the last match ended, and a null cursor ends the loop. The search
    // ignores case and also matches inside longer words.
    for (QTextCursor found = document.find(word); !found.isNull(); found = document.find(word, found))
        found.mergeCharFormat(format);
}

class GradientView : public QWidget {
public:
    explicit GradientView(bool light) : light_(light) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // From the bottom-left corner to the top-right one.
        QLinearGradient gradient(rect().bottomLeft(), rect().topRight());
        // The light gradient has two stops; the dark one has a third colour halfway.
        if (light_) {
            gradient.setColorAt(0, Qt::white);
            gradient.setColorAt(1, srgb(0.96, 0.96, 0.97));
        } else {
            gradient.setColorAt(0, srgb(0.10, 0.12, 0.24));
            gradient.setColorAt(0.5, srgb(0.08, 0.27, 0.34));
            gradient.setColorAt(1, srgb(0.36, 0.20, 0.30));
        }
        painter.fillRect(rect(), gradient);
    }

private:
    bool light_;
};

}  // namespace

const char* HUDDemoBackdrop::page(bool dark) { return dark ? darkPage : lightPage; }

// One copy for each full 90 points of height, but at least 4: a height of 360 gives 4, 900 gives
// 10, and 170 still gives 4.
int HUDDemoBackdrop::pageRepeats(double height) { return std::max(4, int(std::floor(height / 90))); }

std::unique_ptr<QWidget> HUDDemoBackdrop::makeText(bool dark, const std::optional<Rect>& rect, std::optional<int> level) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the result is null even when `rect` is given, so callers have to check it.
    if (!screen) return nullptr;
    const Rect visible = ScreenPlacement::visibleFrame(*screen);
    // 380 is half of the width of 760: on a visible area from 0 to 1920 the left edge is 960 - 380
    // = 580. With y pointing up, visible.y is the bottom edge.
    const Rect frame = rect.value_or(Rect{std::round(visible.x + visible.width / 2 - 380), visible.y, 760, 360});
    const QColor text = dark ? srgb(0.79, 0.78, 0.82) : srgb(0.15, 0.15, 0.17);
    const QColor background = dark ? srgb(0.12, 0.12, 0.14) : QColor(Qt::white);

    auto window = std::make_unique<QWidget>();
    QPalette palette = window->palette();
    // Window colours the inset around the text and Base the text view itself; both get the same
    // colour so that no edge shows between them.
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Text, text);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(28, 22, 28, 22);  // the text container's inset
    auto* view = new QTextEdit(window.get());
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setPalette(palette);
    // The document's default margin would otherwise add to the layout's inset.
    view->document()->setDocumentMargin(0);
    layout->addWidget(view);

    QFont font = dark ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(dark ? 12.5 : 14);
    if (dark) font.setWeight(QFont::Normal);
    view->document()->setDefaultFont(font);
    QString body;
    const QString one = QString::fromUtf8(page(dark)) + "\n\n";
    // Copies that do not fit are cut off at the bottom edge, as the scroll bars are off.
    for (int i = 0; i < pageRepeats(frame.height); ++i) body += one;
    view->setPlainText(body);
    QTextCursor all(view->document());
    // The block format reaches only the selected paragraphs, so the whole document is selected
    // first. This and the colouring come after setPlainText, which replaces the content they apply
    // to.
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    // LineDistanceHeight adds the value to the normal line height: 3 more for code, 6 for the
    // memo.
    spacing.setLineHeight(dark ? 3 : 6, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);
    if (dark) {
        for (const char* keyword : {"func", "let", "return"}) colourAll(*view->document(), keyword, srgb(0.78, 0.57, 0.92));
        colourAll(*view->document(), "//", srgb(0.43, 0.42, 0.48));
    }
    makeBackdropWindow(*window, frame, level.value_or(2));
    return window;
}

std::unique_ptr<QWidget> HUDDemoBackdrop::makeGradient(bool light) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return nullptr;
    const Rect visible = ScreenPlacement::visibleFrame(*screen);
    auto window = std::make_unique<GradientView>(light);
    // 260 is half of the width of 520, so on a visible area from 0 to 1920 the left edge is at
    // 700.
    makeBackdropWindow(*window, {std::round(visible.x + visible.width / 2 - 260), visible.y, 520, 170}, 2);
    return window;
}

void HUDDemoBackdrop::waitUntilDrawn(double seconds) {
    // A widget has no window handle until its native window exists, so a missing handle counts as
    // not yet drawn. Hidden windows are left out, since they would never be exposed.
    auto allExposed = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && (!window->windowHandle() || !window->windowHandle()->isExposed())) return false;
        return true;
    };
    QElapsedTimer elapsed;
    elapsed.start();
    // Without this timer a quiet event queue could keep the loop asleep past the deadline, since
    // the time is checked only between events.
    QTimer wake;  // the loop below sleeps until an event comes; this one comes often
    wake.start(20);
    while (!allExposed() && elapsed.elapsed() < int64_t(seconds * 1000)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Also reached after a timeout, so the visible windows are repainted either way.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) window->repaint();  // painted and sent to the server now, not at the next turn
    QCoreApplication::processEvents();
}

}  // namespace varnoli
