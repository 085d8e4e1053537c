// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The list control of the main window: the wipe list in report view, one row
// per path, with its status beside it and a small icon found on first drawing.

#include <QIcon>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <functional>
#include <string>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFocusEvent;
class QFontMetrics;
class QMimeData;
class QMouseEvent;

namespace vz {

class TListView;

// path as it fits in width: whole when it fits; otherwise shortened in the
// middle of its folder part, so that the file's name stays whole; only a
// name that does not fit on its own is shortened in its middle too.
QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);

// One row of the list. The caption is the path exactly as it came in, as bytes
// (a file name need not be UTF-8); column 0 shows it decoded, column 1 shows
// the status text. ImageIndex indexes the view's image list, 0 meaning "not
// looked up yet"; it is filled the first time the row's icon is asked for.
class WipeListEntry : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;
    // The caption's bytes as a QByteArray.
    static constexpr int CaptionRole = Qt::UserRole + 1;

    WipeListEntry(std::string caption, const std::string& status);

    const std::string& Caption() const { return caption_; }
    std::string Status() const;
    void SetStatus(const std::string& status);
    // What the last run left that the status does not say, one line a file;
    // shown in the row's tooltip below the path. Empty: nothing to tell.
    void SetNotes(const std::string& notes) { notes_ = notes; }
    // A small mark beside the status: not every file of the entry was shown
    // to be overwritten in place and read back. Its words are in the notes.
    void SetMarked(bool marked);
    bool Marked() const { return marked_; }
    int ImageIndex() const { return imageIndex_; }

    QVariant data(int column, int role) const override;

private:
    friend class TListView;
    std::string caption_;
    std::string notes_;
    bool marked_ = false;
    // Filled lazily from the const data() the view calls while painting.
    mutable int imageIndex_ = 0;
};

class TListView : public QTreeWidget {
    Q_OBJECT
public:
    // Finds the icon of a path; a null icon means the look-up failed.
    using IconLookup = std::function<QIcon(const std::string& path)>;

    explicit TListView(QWidget* parent = nullptr);

    int Count() const { return topLevelItemCount(); }
    WipeListEntry* Entry(int row) const;

    // The icon the desktop shows for path: a null icon when nothing exists
    // there (links are not followed to decide that).
    static QIcon SystemIcon(const std::string& path);
    // Replaces the look-up (tests count the calls through it).
    void SetIconLookup(IconLookup lookup);

    // The list's own image list: 0 is never used (it marks a row not looked
    // up yet), 1 is the folder icon and 2 the generic file icon; every other
    // icon found is added once.
    const std::vector<QIcon>& Images() const { return images_; }
    // The mark a status may carry (WipeListEntry::SetMarked).
    const QIcon& MarkIcon();

    // Gives entry its icon index unless it has one already. A failed look-up
    // stores 2, so 0 keeps meaning "not looked up".
    void ListView1GetImageIndex(const WipeListEntry& entry);

    // Local paths (as bytes) of the file URLs in a drag, in order; empty when
    // it carries none.
    static std::vector<std::string> LocalPaths(const QMimeData* mime);

    int sizeHintForColumn(int column) const override;

signals:
    // A mouse button was pressed in the list; the press has already acted
    // on the selection.
    void MouseDown(Qt::MouseButton button);
    // Files or folders from the file manager were dropped on the list.
    void FilesDropped(const std::vector<std::string>& paths);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int AddImage(const QIcon& icon);

    std::vector<QIcon> images_;
    QIcon markIcon_;
    IconLookup lookup_;
};

} // namespace vz
