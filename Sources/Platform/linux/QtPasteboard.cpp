// The desktop clipboard through Qt's QClipboard: on X11 the CLIPBOARD selection, whose content
// belongs to whichever program copied last and is fetched from it on demand.
#include "Platform/Pasteboard.h"
#include "Platform/linux/PasteboardMime.h"
#include "Platform/linux/X11ClipboardReads.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <algorithm>
#include <atomic>

namespace varnoli {
namespace {
namespace mime = pasteboard_mime;

// The size is passed explicitly both ways, so data with zero bytes inside, such as an image, is
// kept whole.
std::string bytesOf(const QByteArray& data) { return std::string(data.constData(), size_t(data.size())); }
QByteArray qBytes(const std::string& data) { return QByteArray(data.data(), qsizetype(data.size())); }

// Translates between the program's items, keyed by pasteboard type, and the single set of MIME
// formats a desktop clipboard holds. Reading goes from content() through typesOf() and dataOf(),
// with file URLs taken apart separately because one uri-list can stand for several items.
class QtPasteboard final : public Pasteboard {
public:
    explicit QtPasteboard(QClipboard* clipboard) : clipboard_(clipboard), reads_(X11ClipboardReads::start()) {
        // Qt reports our own writes at once and other programs' copies when the event loop sees
        // the window system's notice (the XFixes selection event); either way the count moves
        // before anyone can read the new content through us, and before the handler hears of it.
        connection_ = QObject::connect(clipboard, &QClipboard::changed, [this](QClipboard::Mode mode) {
            // Qt sends the same signal for the mouse selection, which must not move the count.
            if (mode != QClipboard::Clipboard) return;
            count_->fetch_add(1);
            if (onChange_) onChange_();
        });
    }
    // The connected lambda captures this object and has no receiver whose destruction would end
    // the connection, so it is cut by hand.
    ~QtPasteboard() override { QObject::disconnect(connection_); }

    std::string name() const override { return "CLIPBOARD"; }
    int64_t changeCount() const override { return count_->load(); }

    std::vector<std::string> types() const override {
        const QMimeData* content = this->content();
        return content ? typesOf(*content) : std::vector<std::string>{};
    }

    // The clipboard keeps no item boundaries, so they are rebuilt from the file URLs: the first
    // item takes every other type and the first URL, and each further URL gets an item of its own.
    // Text with three file URLs gives three items, with the text in the first.
    std::vector<PasteboardItem> items() const override {
        const QMimeData* content = this->content();
        if (!content) return {};
        std::vector<PasteboardItem> items(1);
        for (const auto& type : typesOf(*content)) {
            if (type != pasteboard_type::fileURL) {
                // A type that is listed but yields no data is left out of the item.
                if (auto data = dataOf(*content, type)) items[0].dataByType[type] = *data;
                continue;
            }
            auto urls = fileURLsOf(*content);
            for (size_t i = 0; i < urls.size(); ++i) {
                if (i >= items.size()) items.emplace_back();
                items[i].dataByType[type] = urls[i];
            }
        }
        // The first item was made in advance; if nothing filled it, the result is an empty list,
        // not a list of one empty item.
        if (items.size() == 1 && items[0].dataByType.empty()) items.clear();
        return items;
    }

    // For file URLs this gives only the first; items() and filePaths() give them all.
    std::optional<std::string> data(const std::string& type) const override {
        const QMimeData* content = this->content();
        if (!content) return std::nullopt;
        if (type != pasteboard_type::fileURL) return dataOf(*content, type);
        auto urls = fileURLsOf(*content);
        if (urls.empty()) return std::nullopt;
        return urls.front();
    }

    std::optional<std::string> string() const override { return data(pasteboard_type::utf8PlainText); }

    std::vector<std::string> filePaths() const override {
        const QMimeData* content = this->content();
        std::vector<std::string> paths;
        if (!content) return paths;
        for (const auto& url : fileURLsOf(*content))
            if (auto path = filePathOfURL(url)) paths.push_back(*path);
        return paths;
    }

    // Flattens all items into one set of formats. Where two items offer the same format the first
    // one wins, so of two texts only the first is written, while file URLs from every item are
    // gathered into one list.
    void write(const std::vector<PasteboardItem>& items) override {
        if (!clipboard_) return;
        auto content = std::make_unique<QMimeData>();
        std::vector<std::string> urls;
        for (const auto& item : items) {
            for (const auto& [type, data] : item.dataByType) {
                if (type == pasteboard_type::fileURL) {
                    urls.push_back(data);
                    continue;
                }
                for (const auto& offer : mime::offersFor(type, data)) {
                    QString format = QString::fromStdString(offer.mimeType);
                    // setData() replaces what a format already holds, so the check is what keeps
                    // the earlier item's data.
                    if (!content->hasFormat(format)) content->setData(format, qBytes(offer.data));
                }
            }
        }
        // Set after the loop, so the joined list replaces any uri-list that another type's offers
        // put there.
        if (!urls.empty()) content->setData(QStringLiteral("text/uri-list"), qBytes(mime::joinURIList(urls)));
        // When no item led to any format, the clipboard is emptied and the old content does not
        // stay.
        if (content->formats().isEmpty()) return clear();
        // QClipboard takes ownership of the mime data, hence the release().
        clipboard_->setMimeData(content.release(), QClipboard::Clipboard);
    }

    void clear() override {
        if (clipboard_) clipboard_->clear(QClipboard::Clipboard);
    }

    // Qt's signal arrives on the application object's thread, which is where this is set.
    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

    // Gives null when the X11 watcher did not start.
    std::unique_ptr<ClipboardReads> watchReads(const ClipboardReader& reader) override {
        return reads_ ? reads_->watch(reader) : nullptr;
    }

private:
    // Asked for afresh in each method and not stored: the object belongs to the clipboard, and the
    // pointer may stop being valid once the content changes.
    const QMimeData* content() const { return clipboard_ ? clipboard_->mimeData(QClipboard::Clipboard) : nullptr; }

    static std::vector<std::string> typesOf(const QMimeData& content) {
        std::vector<std::string> types;
        auto add = [&types](const std::string& type) {
            // Several MIME types can map to one pasteboard type; it is listed once, at the place
            // of its first format.
            if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
        };
        for (const QString& format : content.formats()) {
            std::string mimeType = format.toStdString();
            if (mimeType == mime::passwordManagerHint) {
                // The hint's presence is not enough: its value decides whether the content counts
                // as concealed.
                if (mime::concealedByHint(bytesOf(content.data(format)))) add(pasteboard_type::concealed);
                continue;
            }
            auto type = mime::typeForMime(mimeType);
            if (!type) continue;
            // A list of web links is no file reference.
            if (*type == pasteboard_type::fileURL && fileURLsOf(content).empty()) continue;
            add(*type);
        }
        return types;
    }

    static std::optional<std::string> dataOf(const QMimeData& content, const std::string& type) {
        const QStringList formats = content.formats();
        std::vector<std::string> offered;
        for (const QString& format : formats) offered.push_back(format.toStdString());
        if (auto mimeType = mime::mimeTypeToRead(type, offered))
            return bytesOf(content.data(QString::fromStdString(*mimeType)));
        // The hint has no mapped data to return, so a concealed mark is reported as present but
        // empty, which callers can tell from nullopt, the answer for an absent type.
        if (type == pasteboard_type::concealed && formats.contains(QString(mime::passwordManagerHint)) &&
            mime::concealedByHint(bytesOf(content.data(QString(mime::passwordManagerHint)))))
            return std::string();
        return std::nullopt;
    }

    // The file URLs of the uri-list, in order.
    static std::vector<std::string> fileURLsOf(const QMimeData& content) {
        std::vector<std::string> urls;
        if (!content.hasFormat(QStringLiteral("text/uri-list"))) return urls;
        // Entries that give no file path are skipped: a list of one web link and two files yields
        // the two files.
        for (auto& uri : mime::splitURIList(bytesOf(content.data(QStringLiteral("text/uri-list")))))
            if (filePathOfURL(uri)) urls.push_back(std::move(uri));
        return urls;
    }

    // Becomes null by itself if Qt destroys the clipboard first; reads then find nothing, and
    // write() and clear() do nothing.
    QPointer<QClipboard> clipboard_;
    std::shared_ptr<std::atomic<int64_t>> count_ = std::make_shared<std::atomic<int64_t>>(0);
    QMetaObject::Connection connection_;
    std::function<void()> onChange_;
    std::unique_ptr<X11ClipboardReads> reads_;
};

}  // namespace

std::unique_ptr<Pasteboard> makeSystemPasteboard() {
    // The clipboard needs a GUI application object; with none, or with a plain QCoreApplication,
    // there is no pasteboard and the caller gets null.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return nullptr;
    return std::make_unique<QtPasteboard>(clipboard);
}

}  // namespace varnoli
