/*
 * Supplies the sidebar's list: ProfileListModel holds a copy of the document's profiles and
 * exposes name, second line, id and colour through roles, and ProfileRowDelegate paints each row
 * from those roles as a colour dot beside a name over a caption. The model never reorders its own
 * rows; drags and moveRows become a set of source offsets and a target index handed to the Move
 * callback, and rows change only when setProfiles later receives the reordered list. Drag data
 * carries row offsets as qint32 values under the model's own MIME type.
 */
#include "TwinLanternApp/ui/profiles/ProfilesTabList.h"

#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Labels.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/frame/ProfileLook.h"

#include <QApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>

namespace twinlantern::ui {
namespace {

// Row geometry in pixels shared by paint and sizeHint: the dot's side, the inset around the
// contents, the gap from dot to text and the gap between the two text lines.
constexpr int dotSize = 12;
constexpr int padding = 6;
constexpr int dotGap = 7;
constexpr int lineGap = 1;

QFont captionFont() {
    return appearance::font(appearance::TextStyle::caption);
}

// True when both lists hold the same ids in the same order; std::equal with both ranges also
// returns false when the lengths differ.
bool sameOrder(const std::vector<Profile>& a, const std::vector<Profile>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Profile& x, const Profile& y) { return x.id == y.id; });
}

} // namespace

const QString ProfileListModel::mimeType =
    QStringLiteral("application/x-twinlantern-profile-offsets");

// System-stored profiles get a fixed caption; all others are summed up by functionSummary.
QString sidebarSecondLine(const Profile& profile) {
    return profile.storage == Profile::Storage::system ? QStringLiteral("Your existing accounts")
                                                       : qs(functionSummary(profile));
}

ProfileListModel::ProfileListModel(Move move, QObject* parent)
    : QAbstractListModel(parent), move_(std::move(move)) {}

// Three outcomes: equal lists do nothing; a different order or count resets the model, which drops
// the view's selection, so the tab re-syncs it afterwards; the same ids in the same order only
// report every row changed, keeping selection and current row.
void ProfileListModel::setProfiles(std::vector<Profile> profiles) {
    if (profiles == profiles_) {
        return;
    }
    if (!sameOrder(profiles, profiles_)) {
        beginResetModel();
        profiles_ = std::move(profiles);
        endResetModel();
        return;
    }
    profiles_ = std::move(profiles);
    // An empty list has no rows to report, and index(-1) would be invalid.
    if (!profiles_.empty()) {
        emit dataChanged(index(0), index(int(profiles_.size()) - 1));
    }
}

int ProfileListModel::rowOf(const ProfileID& id) const {
    const auto found = std::find_if(profiles_.begin(), profiles_.end(),
                                    [&id](const Profile& p) { return p.id == id; });
    return found == profiles_.end() ? -1 : int(found - profiles_.begin());
}

int ProfileListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(profiles_.size());
}

QVariant ProfileListModel::data(const QModelIndex& index, int role) const {
    // Rows past the end can be asked for while the view catches up with a shorter list; they get
    // an empty value.
    if (!index.isValid() || index.row() >= int(profiles_.size())) {
        return {};
    }
    const Profile& profile = profiles_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return qs(profile.name);
    case Qt::ToolTipRole:
        return plainToolTip(nameText(profile.name));
    case secondLineRole:
    case Qt::AccessibleDescriptionRole:
        return sidebarSecondLine(profile);
    case idRole:
        return qs(profile.id.rawValue);
    case colorRole:
        // The colour enum travels as an int and is cast back in the delegate's paint.
        return int(profile.color);
    default:
        return {};
    }
}

Qt::ItemFlags ProfileListModel::flags(const QModelIndex& index) const {
    // Drops land between rows, never on one.
    if (!index.isValid()) {
        return Qt::ItemIsDropEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// Writes each dragged row number as a qint32, the form dropMimeData reads back.
QMimeData* ProfileListModel::mimeData(const QModelIndexList& indexes) const {
    QByteArray offsets;
    QDataStream out(&offsets, QIODevice::WriteOnly);
    for (const QModelIndex& index : indexes) {
        if (index.isValid()) {
            out << qint32(index.row());
        }
    }
    auto* data = handedOver<QMimeData>(); // the drag takes it
    data->setData(mimeType, offsets);
    return data;
}

// Reads offsets until the stream ends or fails, keeping only those inside the current list;
// duplicates collapse in the set, and a drop with none left is refused.
bool ProfileListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                    const QModelIndex& parent) {
    if (data == nullptr || action != Qt::MoveAction || !data->hasFormat(mimeType)) {
        return false;
    }
    std::set<std::size_t> from;
    QDataStream in(data->data(mimeType));
    while (!in.atEnd()) {
        qint32 offset = -1;
        in >> offset;
        if (in.status() != QDataStream::Ok) {
            break;
        }
        if (offset >= 0 && offset < int(profiles_.size())) {
            from.insert(std::size_t(offset));
        }
    }
    if (from.empty()) {
        return false;
    }
    // Row -1 means the drop did not land between rows: on an item it takes that item's place, in
    // empty space it goes to the end.
    int to = row;
    if (to < 0) {
        to = parent.isValid() ? parent.row() : int(profiles_.size());
    }
    // Example: four profiles, rows 0 and 2 dragged into empty space: to is 4 and the callback gets
    // {0, 2} and 4.
    move_(from, std::size_t(std::clamp(to, 0, int(profiles_.size()))));
    return true;
}

// Accepts one contiguous block of the flat list and turns it into the same offset set a drop
// makes; destinationChild may equal the size, meaning after the last row. Example: sourceRow 1,
// count 2 in five rows gives {1, 2}.
bool ProfileListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                                const QModelIndex& destinationParent, int destinationChild) {
    const int size = int(profiles_.size());
    if (sourceParent.isValid() || destinationParent.isValid() || count <= 0 || sourceRow < 0 ||
        sourceRow + count > size || destinationChild < 0 || destinationChild > size) {
        return false;
    }
    std::set<std::size_t> from;
    for (int offset = sourceRow; offset < sourceRow + count; ++offset) {
        from.insert(std::size_t(offset));
    }
    move_(from, std::size_t(destinationChild));
    return true;
}

// Lets the style draw only the row's background and selection, by clearing text and icon, then
// paints the keyboard ring, the dot and the two elided lines itself.
void ProfileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.text.clear();
    item.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QStyle::State keyboard = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    // Drawn only when the row has focus and that focus came from the keyboard.
    if ((option.state & keyboard) == keyboard) {
        // The row the keyboard is on. Fusion's mark is a faint tint of the selection's own
        // blue, lost on it: a ring in the row's text colour instead.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(selected ? option.palette.color(QPalette::HighlightedText)
                                      : appearance::accent(option.palette),
                             2.0));
        painter->drawRoundedRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5), 3.0, 3.0);
        painter->restore();
    }

    // The dot is centred on the name line. Example: a 16-pixel name line puts dotTop 2 pixels
    // below the box's top.
    const QRect box = option.rect.adjusted(padding, padding, -padding, -padding);
    const auto color = static_cast<ProfileColor>(index.data(ProfileListModel::colorRole).toInt());
    const QFontMetrics names(option.font);
    const QFontMetrics captions(captionFont());
    const int dotTop = box.top() + (names.height() - dotSize) / 2;
    painter->drawPixmap(QRect(box.left(), dotTop, dotSize, dotSize),
                        DotImage::make(color, dotSize, painter->device()->devicePixelRatioF()));

    const QPalette& palette = option.palette;
    if (selected) {
        // A blue dot would vanish on the blue selection.
        DotImage::drawRing(*painter, QRectF(box.left(), dotTop, dotSize, dotSize),
                           palette.color(QPalette::HighlightedText));
    }
    // Text starts after the dot and its gap; the width stops at 0 on very narrow rows.
    const int left = box.left() + dotSize + dotGap;
    const int width = std::max(0, box.right() - left);
    painter->save();
    painter->setFont(option.font);
    painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                             : appearance::label(palette));
    // Names elide in the middle and captions at the right.
    painter->drawText(QRect(left, box.top(), width, names.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      names.elidedText(isolatedName(utf8(index.data(Qt::DisplayRole).toString())),
                                       Qt::ElideMiddle, width));
    painter->setFont(captionFont());
    painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                             : appearance::secondaryLabel(palette));
    painter->drawText(QRect(left, box.top() + names.height() + lineGap, width, captions.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      captions.elidedText(index.data(ProfileListModel::secondLineRole).toString(),
                                          Qt::ElideRight, width));
    painter->restore();
}

QSize ProfileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics names(option.font);
    const QFontMetrics captions(captionFont());
    // Two text lines with padding above and below and the line gap between; the width follows the
    // view. Example: 17-pixel names and 14-pixel captions give 6 + 17 + 1 + 14 + 6 = 44.
    return {option.rect.width(), padding + names.height() + lineGap + captions.height() + padding};
}

} // namespace twinlantern::ui
