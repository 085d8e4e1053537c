// SPDX-License-Identifier: GPL-3.0-or-later
#include "wipelist/TListView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "platform/Files.h"
#include "platform/QtTranslate.h"

namespace vz {

namespace {

QString Decoded(const std::string& bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// A drop must never move the user's files away: only copy (or link) is
// offered back to the source, so the file manager keeps the originals.
bool ChooseHarmlessAction(QDropEvent* event)
{
    const Qt::DropActions possible = event->possibleActions();
    if (possible & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (possible & Qt::LinkAction)
        event->setDropAction(Qt::LinkAction);
    else
        return false;
    return true;
}

// Draws a path shortened by ElidePath, so the file's name stays readable.
class PathDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        // The style's own margin inside the text rectangle, as it elides.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        item.text = ElidePath(item.text, item.fontMetrics, textRect.width() - 2 * margin);
        // A path reads left to right in any language: in a right-to-left
        // window its leading "/" would otherwise be put at its right end.
        if (item.direction == Qt::RightToLeft && item.text.startsWith(QLatin1Char('/')))
            item.text.prepend(QChar(0x200E));
        item.textElideMode = Qt::ElideNone;
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    }
};

} // namespace

QString ElidePath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const QString folder = path.left(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(name);
    const QString ellipsis(QChar(0x2026));
    if (slash >= 0 && nameWidth + metrics.horizontalAdvance(ellipsis) <= width) {
        QString shown = metrics.elidedText(folder, Qt::ElideMiddle, width - nameWidth);
        if (shown.isEmpty())
            shown = ellipsis;
        return shown + name;
    }
    return metrics.elidedText(path, Qt::ElideMiddle, width);
}

WipeListEntry::WipeListEntry(std::string caption, const std::string& status)
    : QTreeWidgetItem(Type), caption_(std::move(caption))
{
    setText(0, Decoded(caption_));
    setText(1, QString::fromStdString(status));
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

std::string WipeListEntry::Status() const { return text(1).toStdString(); }

void WipeListEntry::SetStatus(const std::string& status) { setText(1, QString::fromStdString(status)); }

void WipeListEntry::SetMarked(bool marked)
{
    marked_ = marked;
    emitDataChanged();
}

QVariant WipeListEntry::data(int column, int role) const
{
    if (column == 0 && role == Qt::DecorationRole) {
        auto* view = qobject_cast<TListView*>(treeWidget());
        if (view == nullptr)
            return QVariant();
        view->ListView1GetImageIndex(*this);
        return view->Images()[static_cast<std::size_t>(imageIndex_)];
    }
    if (column == 1 && role == Qt::DecorationRole) {
        auto* view = qobject_cast<TListView*>(treeWidget());
        return marked_ && view ? QVariant(view->MarkIcon()) : QVariant();
    }
    if (role == CaptionRole)
        return QByteArray(caption_.data(), static_cast<qsizetype>(caption_.size()));
    // Long paths are shortened on screen; the row's tooltip gives the whole
    // path (for the free space of a drive or the trash, the whole of what
    // the row says, never the list file's spelling of it), and below it
    // what the last run left that the status does not say.
    if (role == Qt::ToolTipRole) {
        const QString notes = Decoded(notes_);
        const QString shown = text(0);
        if (column == 0)
            return notes.isEmpty() ? shown : shown + QLatin1Char('\n') + notes;
        return notes.isEmpty() ? QVariant() : QVariant(notes);
    }
    return QTreeWidgetItem::data(column, role);
}

TListView::TListView(QWidget* parent) : QTreeWidget(parent), lookup_(&TListView::SystemIcon)
{
    setObjectName(QStringLiteral("ListView1"));
    setColumnCount(2);
    setHeaderLabels({Q_("Files or folders to be brasked"), Q_("Status")});
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSortingEnabled(false);
    // Every row has the height of the first, so the view asks for the icon of
    // a row only when it paints that row, not to measure the rest.
    setUniformRowHeights(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    // The row under the keyboard is framed whole, also when it is not selected.
    setAllColumnsShowFocus(true);
    setItemDelegateForColumn(0, new PathDelegate(this));

    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setSectionResizeMode(0, QHeaderView::Stretch);
    // The status column is as wide as its widest status with its mark, so
    // no status is ever cut short ("Free space", a marked "Deleted").
    head->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    const QFileIconProvider provider;
    images_.push_back(QIcon());
    images_.push_back(provider.icon(QAbstractFileIconProvider::Folder));
    images_.push_back(provider.icon(QAbstractFileIconProvider::File));
}

int TListView::sizeHintForColumn(int column) const
{
    const int contents = QTreeWidget::sizeHintForColumn(column);
    // The status column was laid out as 80 pixels at 120 dots per inch;
    // it is never narrower than that.
    return column == 1 ? std::max(contents, 80 * logicalDpiX() / 120) : contents;
}

WipeListEntry* TListView::Entry(int row) const
{
    return static_cast<WipeListEntry*>(topLevelItem(row));
}

QIcon TListView::SystemIcon(const std::string& path)
{
    if (path.empty() || (!FileExists(path) && !DirectoryExists(path)))
        return QIcon();
    // A provider per look-up: each row is looked up once, and no icon
    // outlives the application that made it.
    const QFileIconProvider provider;
    if (DirectoryExists(path))
        return provider.icon(QAbstractFileIconProvider::Folder);
    // The type comes from the name alone. Reading the content to guess it
    // would open the file, and a file that a wipe pass holds under its write
    // lease would then block this very thread until the lease times out.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(Decoded(path), QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(type.iconName(),
                            QIcon::fromTheme(type.genericIconName(), provider.icon(QAbstractFileIconProvider::File)));
}

void TListView::SetIconLookup(IconLookup lookup) { lookup_ = std::move(lookup); }

void TListView::ListView1GetImageIndex(const WipeListEntry& entry)
{
    if (entry.imageIndex_ != 0)
        return;
    const QIcon icon = lookup_ ? lookup_(entry.caption_) : QIcon();
    entry.imageIndex_ = icon.isNull() ? 2 : AddImage(icon);
}

const QIcon& TListView::MarkIcon()
{
    // The desktop's own warning sign, as the file dialogs show it.
    if (markIcon_.isNull())
        markIcon_ = QIcon::fromTheme(QStringLiteral("dialog-warning"), style()->standardIcon(QStyle::SP_MessageBoxWarning));
    return markIcon_;
}

int TListView::AddImage(const QIcon& icon)
{
    // Theme icons are shared by name, so the image list grows by file type,
    // not by file.
    for (std::size_t i = 1; i < images_.size(); ++i) {
        const QIcon& known = images_[i];
        if (known.cacheKey() == icon.cacheKey() || (!icon.name().isEmpty() && known.name() == icon.name()))
            return static_cast<int>(i);
    }
    images_.push_back(icon);
    return static_cast<int>(images_.size() - 1);
}

std::vector<std::string> TListView::LocalPaths(const QMimeData* mime)
{
    std::vector<std::string> paths;
    if (mime == nullptr || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.scheme() != QLatin1String("file"))
            continue;
        const QString host = url.host();
        if (!host.isEmpty() && host != QLatin1String("localhost"))
            continue;
        // Decode the percent escapes to bytes ourselves: a name that is not
        // valid UTF-8 must reach the list exactly as the file system holds it.
        const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!bytes.isEmpty())
            paths.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return paths;
}

void TListView::mousePressEvent(QMouseEvent* event)
{
    QTreeWidget::mousePressEvent(event);
    // A plain press on empty space unselects everything, whichever button.
    const Qt::KeyboardModifiers extend = Qt::ControlModifier | Qt::ShiftModifier;
    if (!indexAt(event->position().toPoint()).isValid() && !(event->modifiers() & extend))
        clearSelection();
    emit MouseDown(event->button());
}

void TListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalPaths(event->mimeData()).empty() && ChooseHarmlessAction(event))
        event->accept();
    else
        event->ignore();
}

void TListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!LocalPaths(event->mimeData()).empty() && ChooseHarmlessAction(event))
        event->accept();
    else
        event->ignore();
}

void TListView::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths = LocalPaths(event->mimeData());
    if (paths.empty() || !ChooseHarmlessAction(event)) {
        event->ignore();
        return;
    }
    event->accept();
    emit FilesDropped(paths);
}

void TListView::focusInEvent(QFocusEvent* event)
{
    QTreeWidget::focusInEvent(event);
    // Coming in by the keyboard, the user has to see which row the keys act
    // on: the first row becomes the current one, without being selected.
    // Not for a click: the view must not move under the pointer before the
    // press picks its row.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
        return;
    if (!currentIndex().isValid() && Count() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

} // namespace vz
