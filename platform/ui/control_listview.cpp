// The list view in report mode: columns, rows of texts with item data, selection and focus
// states. Every change of an item's state, whoever made it, reaches the parent as
// LVN_ITEMCHANGING and LVN_ITEMCHANGED, as the platform's list view reports them. The parent may
// draw rows and cells itself through NM_CUSTOMDRAW, and the column header is a window of its own
// (LVM_GETHEADER) that can be disabled. With LVS_OWNERDRAWFIXED the parent paints each whole row
// through WM_DRAWITEM.
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <utility>

#include "ui/control_base.h"
#include "ui/gdi_objects.h"
#include "ui/control_classes.h"
#include "ui/list_view_images.h"

namespace vs::ui {

namespace {

// A list view is run on a tree widget with flat rows, while each row's selected, focused and
// state-image bits are also kept in a vector as the state last settled with the parent. Messages
// change states through SetState and the user's changes come in through Sync; both end in Report,
// which asks the parent, records, shows and announces. Painting starts in the event filter, which
// sends the opening custom-draw question and empties the per-paint caches, then passes through the
// delegate to the owner-draw or custom-draw method. A parent may destroy the window in a
// notification, so Retired is tested after one before members are used again.
constexpr int kParamRole = Qt::UserRole + 1;
// Like the item's lParam, the image index is stored on column 0 only, so it belongs to the row and
// not to a cell.
constexpr int kImageRole = Qt::UserRole + 2;

class ListView;

// Asks the parent before each row and cell is painted, as custom draw does.
class CustomDrawDelegate : public QStyledItemDelegate {
 public:
  CustomDrawDelegate(ListView* view, QObject* parent) : QStyledItemDelegate(parent), view_(view) {}
  // Defined after ListView, because it calls that class's methods.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // Not owned. The delegate belongs to the tree, which the view creates.
  ListView* view_;
};

// The tree holds texts, images and check marks and shows what is selected; states_ holds what the
// parent knows. When they differ, the user has acted and Sync has yet to report it. Rows and
// states_ must grow, shrink and be reordered together, and so must columns and formats_.
class ListView : public Control {
 public:
  ListView(HWND hwnd, WindowPeer* peer) : Control(hwnd, peer) {
    const LONG style = Style();
    auto* tree = new QTreeWidget();
    tree_ = tree;
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    // A new tree widget has one column of its own; the list starts with none until
    // LVM_INSERTCOLUMN.
    tree->setColumnCount(0);
    tree->setHeaderHidden(style & LVS_NOCOLUMNHEADER);
    tree->header()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionsMovable(false);
    tree->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setFrameShape(QFrame::NoFrame);
    tree->setFocusPolicy(Qt::StrongFocus);
    Embed(tree);
    tree->setItemDelegate(new CustomDrawDelegate(this, tree));
    // Selection and current item change through separate signals, and one click can raise both.
    // Sync compares states, so a second call reports only what the first left open.
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this] { Sync(); });
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { Sync(); });
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
      Activate(NM_CLICK, item, column);
    });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
      Activate(NM_DBLCLK, item, column);
    });
    connect(tree->header(), &QHeaderView::sectionClicked, this, [this](int column) {
      NMLISTVIEW click{};
      // The click belongs to a column and to no item, hence -1.
      click.iItem = -1;
      click.iSubItem = column;
      Notify(LVN_COLUMNCLICK, &click.hdr);
    });
  }

  // `count` is the number of rows before the message acts. Rows and columns are checked against
  // the tree, and messages not handled here go to the base class.
  LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const int count = tree_->topLevelItemCount();
    switch (message) {
      case LVM_GETITEMCOUNT:
        return count;
      case LVM_INSERTCOLUMN: {
        auto* column = reinterpret_cast<const LVCOLUMN*>(lParam);
        if (!column) return -1;
        // Places outside the range are pulled in, so 9 on a list of two columns appends at 2.
        const int at = std::clamp(static_cast<int>(wParam), 0, tree_->columnCount());
        // The labels are taken out first, changed as a list and put back once the tree has its new
        // column count.
        QStringList labels = Labels();
        labels.insert(at, (column->mask & LVCF_TEXT) ? FromUtf8(column->pszText) : QString());
        tree_->setColumnCount(static_cast<int>(labels.size()));
        // Inserting a column before others moves their texts along.
        for (int row = 0; row < count; ++row) {
          QTreeWidgetItem* item = tree_->topLevelItem(row);
          // Goes from the last column down so that no text is overwritten before it has moved.
          // Inserting at 1 in a list of three, column 3 takes the text of 2 and column 2 that of
          // 1, after which 1 is emptied.
          for (int c = tree_->columnCount() - 1; c > at; --c) item->setText(c, item->text(c - 1));
          item->setText(at, QString());
        }
        tree_->setHeaderLabels(labels);
        const int fmt = (column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT;
        // Must come before Alignment is asked about this column, since the answer is read from
        // formats_. Only the justification bits are kept.
        formats_.insert(formats_.begin() + at, fmt & LVCFMT_JUSTIFYMASK);
        tree_->headerItem()->setTextAlignment(at, Alignment(at));
        if (column->mask & LVCF_WIDTH) tree_->setColumnWidth(at, column->cx);
        return at;
      }
      case LVM_DELETECOLUMN: {
        const int at = static_cast<int>(wParam);
        if (at < 0 || at >= tree_->columnCount()) return FALSE;
        QStringList labels = Labels();
        labels.removeAt(at);
        for (int row = 0; row < count; ++row) {
          QTreeWidgetItem* item = tree_->topLevelItem(row);
          // Here the texts move left in ascending order, before the tree drops its last column.
          // Deleting 1 of four columns, 1 takes the text of 2 and 2 that of 3.
          for (int c = at; c + 1 < tree_->columnCount(); ++c) item->setText(c, item->text(c + 1));
        }
        tree_->setColumnCount(static_cast<int>(labels.size()));
        tree_->setHeaderLabels(labels);
        formats_.erase(formats_.begin() + at);
        return TRUE;
      }
      case LVM_GETCOLUMN: {
        auto* column = reinterpret_cast<LVCOLUMN*>(lParam);
        const int at = static_cast<int>(wParam);
        if (!column || at < 0 || at >= tree_->columnCount()) return FALSE;
        // Only the fields named in the mask are written. Text also needs a buffer and a positive
        // size.
        if (column->mask & LVCF_WIDTH) column->cx = tree_->columnWidth(at);
        if (column->mask & LVCF_FMT) column->fmt = formats_[static_cast<size_t>(at)];
        if ((column->mask & LVCF_TEXT) && column->pszText && column->cchTextMax > 0) {
          CopyOut(ToUtf8(tree_->headerItem()->text(at)), column->pszText, static_cast<size_t>(column->cchTextMax));
        }
        if (column->mask & LVCF_SUBITEM) column->iSubItem = at;
        return TRUE;
      }
      case LVM_SETCOLUMN: {
        auto* column = reinterpret_cast<const LVCOLUMN*>(lParam);
        const int at = static_cast<int>(wParam);
        if (!column || at < 0 || at >= tree_->columnCount()) return FALSE;
        if (column->mask & LVCF_TEXT) tree_->headerItem()->setText(at, FromUtf8(column->pszText));
        if (column->mask & LVCF_WIDTH) tree_->setColumnWidth(at, column->cx);
        if (column->mask & LVCF_FMT) {
          formats_[static_cast<size_t>(at)] = column->fmt & LVCFMT_JUSTIFYMASK;
          // Unlike the width, the alignment is stored in each cell, so existing rows have to be
          // updated too.
          ApplyAlignment(at);
        }
        return TRUE;
      }
      case LVM_GETSTRINGWIDTH:
        // In the font the list draws its items with.
        return lParam ? tree_->fontMetrics().horizontalAdvance(FromUtf8(reinterpret_cast<const char*>(lParam))) : 0;
      case LVM_GETCOLUMNWIDTH:
        return static_cast<int>(wParam) < tree_->columnCount() ? tree_->columnWidth(static_cast<int>(wParam)) : 0;
      case LVM_SETCOLUMNWIDTH: {
        const int at = static_cast<int>(wParam);
        if (at < 0 || at >= tree_->columnCount()) return FALSE;
        // The low word is read as signed, because the automatic widths are negative: 0xFFFF
        // becomes LVSCW_AUTOSIZE, -1.
        const int width = static_cast<SHORT>(LOWORD(lParam));
        if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
          // One call serves both automatic widths, since Qt's measure takes in the header as well
          // as the cells.
          tree_->resizeColumnToContents(at);
        } else {
          tree_->setColumnWidth(at, width);
        }
        return TRUE;
      }
      case LVM_INSERTITEM: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        // A row is created through its first column alone; other cells are filled later by
        // LVM_SETITEM or LVM_SETITEMTEXT.
        if (!item || item->iSubItem != 0) return -1;
        int at = std::clamp(item->iItem, 0, count);
        auto* row = new QTreeWidgetItem();
        if (item->mask & LVIF_TEXT) row->setText(0, FromUtf8(item->pszText));
        // Without an image the negative I_IMAGENONE is stored, which ImageOf answers with no
        // image.
        row->setData(0, kImageRole, (item->mask & LVIF_IMAGE) ? item->iImage : I_IMAGENONE);
        row->setData(0, kParamRole, QVariant::fromValue<qlonglong>((item->mask & LVIF_PARAM) ? item->lParam : 0));
        // Column 0 holds the item's text even while the list has no columns, so at least one cell
        // is aligned.
        for (int c = 0; c < std::max(1, tree_->columnCount()); ++c) row->setTextAlignment(c, Alignment(c));
        if (Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
          const bool down = Style() & LVS_SORTDESCENDING;
          // A sorted list disregards the requested place. The walk goes past equal texts, so a new
          // "B" between "a" and "c" lands at 1, and a second "b" would come after it.
          at = 0;
          while (at < count) {
            int cmp = tree_->topLevelItem(at)->text(0).compare(row->text(0), Qt::CaseInsensitive);
            if (down ? cmp < 0 : cmp > 0) break;
            ++at;
          }
        }
        // Must be silent: Sync reads one entry of states_ per row, and until the next line has run
        // there is one row more than there are entries.
        Silently(silent_, [&] { tree_->insertTopLevelItem(at, row); });
        states_.insert(states_.begin() + at, 0u);
        // Needs the new entry in states_, from which the state image is derived.
        ShowImage(at);
        if (checkBoxes_) row->setCheckState(0, Qt::Unchecked);
        NMLISTVIEW inserted{};
        inserted.iItem = at;
        Notify(LVN_INSERTITEM, &inserted.hdr);
        // The initial state is applied after LVN_INSERTITEM, so the parent hears of the item
        // before it hears of changes to it.
        if (!Retired() && (item->mask & LVIF_STATE)) SetState(at, item->state, item->stateMask);
        return at;
      }
      case LVM_DELETEITEM: {
        const int at = static_cast<int>(wParam);
        if (at < 0 || at >= count) return FALSE;
        NMLISTVIEW deleted{};
        deleted.iItem = at;
        // The parent gets the item's lParam while the row still exists, which lets it free what
        // the value refers to.
        deleted.lParam = static_cast<LPARAM>(tree_->topLevelItem(at)->data(0, kParamRole).toLongLong());
        Notify(LVN_DELETEITEM, &deleted.hdr);
        if (Retired()) return TRUE;
        // Taking the row out makes Qt choose another current item. That stays unreported until
        // states_ has lost its entry too and rows and states match again.
        Silently(silent_, [&] { delete tree_->takeTopLevelItem(at); });
        states_.erase(states_.begin() + at);
        // Now the rows whose selection or focus moved because of the deletion are reported.
        Sync();
        return TRUE;
      }
      case LVM_DELETEALLITEMS: {
        NMLISTVIEW all{};
        all.iItem = -1;
        // A parent answering TRUE asks for no LVN_DELETEITEM per item.
        const bool quiet = Notify(LVN_DELETEALLITEMS, &all.hdr) != 0;
        if (Retired()) return TRUE;
        for (int row = 0; !quiet && row < count; ++row) {
          NMLISTVIEW deleted{};
          deleted.iItem = row;
          deleted.lParam = static_cast<LPARAM>(tree_->topLevelItem(row)->data(0, kParamRole).toLongLong());
          Notify(LVN_DELETEITEM, &deleted.hdr);
          if (Retired()) return TRUE;
        }
        // clear removes the rows and keeps the columns. States are dropped without change
        // notifications, since no item is left to report on.
        Silently(silent_, [&] { tree_->clear(); });
        states_.clear();
        return TRUE;
      }
      case LVM_SETITEM: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        if (!item || item->iItem < 0 || item->iItem >= count) return FALSE;
        QTreeWidgetItem* row = tree_->topLevelItem(item->iItem);
        // Text may go to any column, whereas the lParam and image are taken only when the call
        // names column 0.
        if (item->mask & LVIF_TEXT) SetText(row, item->iSubItem, FromUtf8(item->pszText));
        if ((item->mask & LVIF_PARAM) && item->iSubItem == 0) {
          row->setData(0, kParamRole, QVariant::fromValue<qlonglong>(item->lParam));
        }
        if ((item->mask & LVIF_IMAGE) && item->iSubItem == 0) {
          row->setData(0, kImageRole, item->iImage);
          ShowImage(item->iItem);
        }
        // Comes last because it notifies the parent, which may destroy the window; nothing of the
        // view is used afterwards.
        if (item->mask & LVIF_STATE) SetState(item->iItem, item->state, item->stateMask);
        return TRUE;
      }
      case LVM_SETIMAGELIST: {
        if (wParam != LVSIL_SMALL && wParam != LVSIL_STATE) return 0;
        // A reference, so the same lines replace either list. The previous handle is returned and
        // not destroyed, leaving it to the caller.
        HIMAGELIST& list = wParam == LVSIL_SMALL ? small_ : stateImages_;
        HIMAGELIST old = list;
        list = reinterpret_cast<HIMAGELIST>(lParam);
        // The icon size is set before the icons are composed again, since the state image and
        // small image share one icon.
        tree_->setIconSize(ImageSize());
        for (int r = 0; r < count; ++r) ShowImage(r);
        return reinterpret_cast<LRESULT>(old);
      }
      case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == LVSIL_SMALL ? small_ : wParam == LVSIL_STATE ? stateImages_ : nullptr);
      case LVM_HITTEST:
        return HitTest(reinterpret_cast<LVHITTESTINFO*>(lParam));
      case LVM_GETITEMRECT:
      case LVM_GETSUBITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        const int row = static_cast<int>(wParam);
        if (!rect || row < 0 || row >= count) return FALSE;
        // The rectangle also carries the question in: `left` names the part wanted and, for a
        // sub-item, `top` holds the column. Both must be read before the result overwrites them.
        const int column = message == LVM_GETSUBITEMRECT ? rect->top : 0;
        if (column < 0 || column >= std::max(1, tree_->columnCount())) return FALSE;
        const QRect r = ItemPart(row, column, message == LVM_GETSUBITEMRECT && column > 0 ? LVIR_BOUNDS : rect->left,
                                 message == LVM_GETSUBITEMRECT);
        *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        return TRUE;
      }
      case LVM_GETITEM: {
        auto* item = reinterpret_cast<LVITEM*>(lParam);
        if (!item || item->iItem < 0 || item->iItem >= count) return FALSE;
        QTreeWidgetItem* row = tree_->topLevelItem(item->iItem);
        if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
          CopyOut(ToUtf8(row->text(item->iSubItem)), item->pszText, static_cast<size_t>(item->cchTextMax));
        }
        if (item->mask & LVIF_PARAM) item->lParam = static_cast<LPARAM>(row->data(0, kParamRole).toLongLong());
        if (item->mask & LVIF_IMAGE) item->iImage = row->data(0, kImageRole).toInt();
        // Bits outside stateMask come back as 0, whatever the item's state.
        if (item->mask & LVIF_STATE) item->state = State(item->iItem) & item->stateMask;
        return TRUE;
      }
      case LVM_SETITEMTEXT: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        const int at = static_cast<int>(wParam);
        if (!item || at < 0 || at >= count) return FALSE;
        SetText(tree_->topLevelItem(at), item->iSubItem, FromUtf8(item->pszText));
        return TRUE;
      }
      case LVM_GETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(lParam);
        const int at = static_cast<int>(wParam);
        if (!item || at < 0 || at >= count || !item->pszText || item->cchTextMax <= 0) return 0;
        return CopyOut(ToUtf8(tree_->topLevelItem(at)->text(item->iSubItem)), item->pszText,
                       static_cast<size_t>(item->cchTextMax));
      }
      case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        if (!item) return FALSE;
        const int at = static_cast<int>(wParam);
        if (at == -1) {
          // An index of -1 means every row. The loop ends early if a handler destroys the window.
          for (int row = 0; row < count && !Retired(); ++row) SetState(row, item->state, item->stateMask);
          return TRUE;
        }
        if (at < 0 || at >= count) return FALSE;
        SetState(at, item->state, item->stateMask);
        return TRUE;
      }
      case LVM_GETITEMSTATE: {
        const int at = static_cast<int>(wParam);
        if (at < 0 || at >= count) return 0;
        return State(at) & static_cast<UINT>(lParam);
      }
      case LVM_GETNEXTITEM: {
        const int start = static_cast<int>(wParam);
        const UINT flags = LOWORD(lParam);
        // The search begins behind the given row, so -1 starts at the top. With rows 2 and 5
        // selected, starting at -1 gives 2, at 2 gives 5 and at 5 gives -1. Where both flags are
        // given, a row must satisfy both.
        for (int row = start + 1; row < count; ++row) {
          const UINT state = State(row);
          if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED)) continue;
          if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)) continue;
          return row;
        }
        return -1;
      }
      case LVM_REDRAWITEMS: {
        // The rows are painted again; their part of the window's update region makes the next
        // UpdateWindow paint them at once.
        const int first = std::max(0, static_cast<int>(wParam));
        // The range is cut to existing rows; if nothing remains, the loop does not run and the
        // answer is still TRUE.
        const int last = std::min(count - 1, static_cast<int>(lParam));
        if (!peer_) return FALSE;
        for (int row = first; row <= last; ++row) {
          const QRect whole = RowRect(row);
          tree_->viewport()->update(whole);
          // RowRect works in the viewport's coordinates, while InvalidateRect wants those of the
          // window's client area.
          const QPoint at = tree_->viewport()->mapTo(peer_.data(), whole.topLeft()) - peer_->ClientOrigin();
          const RECT area{at.x(), at.y(), at.x() + whole.width(), at.y() + whole.height()};
          InvalidateRect(hwnd_, &area, TRUE);
        }
        return TRUE;
      }
      case LVM_GETSELECTEDCOUNT:
        return static_cast<LRESULT>(tree_->selectedItems().size());
      case LVM_GETSELECTIONMARK:
        return mark_;
      case LVM_SETSELECTIONMARK: {
        int old = mark_;
        mark_ = static_cast<int>(lParam);
        return old;
      }
      case LVM_ENSUREVISIBLE: {
        const int at = static_cast<int>(wParam);
        if (at < 0 || at >= count) return FALSE;
        // Qt scrolls only as far as needed and not at all if the row is already visible.
        tree_->scrollToItem(tree_->topLevelItem(at));
        return TRUE;
      }
      case LVM_GETTOPINDEX: {
        QTreeWidgetItem* top = tree_->itemAt(1, 1);
        return top ? tree_->indexOfTopLevelItem(top) : 0;
      }
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = extended_;
        // A mask of 0 means that all bits are replaced. Otherwise bits outside it survive: 0x5
        // with mask 0x4 and value 0 becomes 0x1.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        extended_ = (extended_ & ~mask) | (static_cast<DWORD>(lParam) & mask);
        const bool checks = extended_ & LVS_EX_CHECKBOXES;
        // Check marks are touched only when this bit really changes, so setting another extended
        // style does not clear them.
        if (checks != checkBoxes_) {
          checkBoxes_ = checks;
          for (int row = 0; row < count; ++row) {
            if (checks) {
              tree_->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
            } else {
              // Removing the value takes the box away; an unchecked value would still draw one.
              tree_->topLevelItem(row)->setData(0, Qt::CheckStateRole, QVariant());
            }
          }
        }
        return old;
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return extended_;
      case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(Header());
      case LVM_SORTITEMS: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (!compare) return FALSE;
        struct Row {
          QTreeWidgetItem* item;
          UINT state;
        };
        std::vector<Row> rows;
        // The whole exchange is silent, since rows leaving the tree change its selection and Sync
        // would take that for the user's doing.
        Silently(silent_, [&] {
          // States are copied before the first row is taken, because the selection shown by the
          // tree is lost when rows are removed.
          for (int row = 0; row < count; ++row) rows.push_back({nullptr, states_[static_cast<size_t>(row)]});
          // Taken from the end so that the remaining rows keep their indices.
          for (int row = count - 1; row >= 0; --row) rows[static_cast<size_t>(row)].item = tree_->takeTopLevelItem(row);
          // The parent's function gets the two lParam values and its own wParam, and a negative
          // result puts the first row ahead. Rows it calls equal keep their order. It has to be
          // consistent, as the sort requires of any comparison.
          std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            return compare(static_cast<LPARAM>(a.item->data(0, kParamRole).toLongLong()),
                           static_cast<LPARAM>(b.item->data(0, kParamRole).toLongLong()), static_cast<LPARAM>(wParam)) < 0;
          });
          for (size_t row = 0; row < rows.size(); ++row) {
            tree_->addTopLevelItem(rows[row].item);
            states_[row] = rows[row].state;
          }
          // The states travel with their rows.
          for (size_t row = 0; row < rows.size(); ++row) ShowState(static_cast<int>(row), states_[row]);
        });
        return TRUE;
      }
      default:
        return Control::Proc(message, wParam, lParam);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (tree_ && watched == tree_->viewport() && event->type() == QEvent::Paint && hwnd_) {
      // One CDDS_PREPAINT per paint of the rows; its answer says whether rows are asked about.
      NMLVCUSTOMDRAW draw{};
      draw.nmcd.dwDrawStage = CDDS_PREPAINT;
      const QRect r = tree_->viewport()->rect();
      draw.nmcd.rc = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
      draw.iSubItem = 0;
      // The answer is kept for the paint that follows, where CustomDrawCell looks for
      // CDRF_NOTIFYITEMDRAW in it.
      prepaint_ = static_cast<DWORD>(Notify(NM_CUSTOMDRAW, &draw.nmcd.hdr));
      // Both caches are valid for one paint; keeping them longer would show rows as the parent
      // drew them earlier.
      rowAnswers_.clear();
      ownerRows_.clear();
    }
    if (tree_ && watched == tree_->viewport()) {
      if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        QTreeWidgetItem* item = tree_->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // The parent's answer is kept until the button is released. A click beside the rows is
        // reported as well, with item -1.
        rightClickTaken_ = Activate(NM_RCLICK, item, 0) != 0;
        // The event stops here, because after the notification the control may no longer be in
        // use.
        if (Retired()) return true;
      }
      // As the system's list does: a right click its parent did not take becomes WM_CONTEXTMENU,
      // sent on the release so that the menu sees the selection the press made.
      if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // Reads the flag and resets it in one step, so it applies to a single click.
        const bool taken = std::exchange(rightClickTaken_, false);
        if (!taken) {
          const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
          // Screen coordinates are packed as 16-bit words. A negative one, on a screen to the left
          // of the main one, keeps its sign if the receiver reads the word as signed.
          SendMessage(hwnd_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd_),
                      MAKELPARAM(static_cast<WORD>(at.x()), static_cast<WORD>(at.y())));
          if (Retired()) return true;
        }
      }
    }
    return Control::eventFilter(watched, event);
  }

 protected:
  bool TakesKey(int vk) const override { return Control::TakesKey(vk) || vk == VK_SPACE; }
  bool TakesChar(unsigned ch) const override { return ch > 0x20; }
  LRESULT DialogCode(const MSG*) const override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

 public:
  // The header window is made on first request; disabling it disables the column header.
  HWND Header() {
    // A handle whose window has since been destroyed is not returned; a new window is made
    // instead.
    if (header_ && IsWindow(header_)) return header_;
    // The window is neither visible nor given a size, as the tree draws the header itself. It must
    // be a child of the list, for HeaderProc finds the view through its parent.
    header_ = CreateWindowEx(0, WC_HEADER, "", WS_CHILD, 0, 0, 0, 0, hwnd_, nullptr, nullptr, nullptr);
    return header_;
  }
  void SetHeaderEnabled(bool on) {
    if (tree_) tree_->header()->setEnabled(on);
  }
  int ColumnCount() const { return tree_ ? tree_->columnCount() : 0; }

  // The owner-draw bit counts only in report mode.
  bool OwnerDrawn() const { return (Style() & LVS_TYPEMASK) == LVS_REPORT && (Style() & LVS_OWNERDRAWFIXED); }

  // An owner-drawn row's cell: its part of the row the parent painted, once per paint.
  bool OwnerDrawCell(QPainter* painter, const QStyleOptionViewItem& option, int row) {
    if (!OwnerDrawn() || Retired() || row < 0 || row >= static_cast<int>(states_.size())) return false;
    const QRect whole = RowRect(row);
    auto drawn = ownerRows_.find(row);
    if (drawn == ownerRows_.end()) drawn = ownerRows_.emplace(row, DrawRow(row, whole)).first;
    // The cell's rectangle is moved into the bitmap's coordinates. With the row at y 40, a cell at
    // (100, 40) is taken from (100, 0).
    if (!drawn->second.isNull()) painter->drawImage(option.rect.topLeft(), drawn->second, option.rect.translated(-whole.topLeft()));
    // True even if there is no bitmap, so the default drawing does not appear in an owner-drawn
    // list.
    return true;
  }

  // The delegate's question for one cell: true when the parent drew it.
  bool CustomDrawCell(QPainter* painter, const QStyleOptionViewItem& option, int row, int column) {
    if (Retired() || !(prepaint_ & CDRF_NOTIFYITEMDRAW) || row < 0 || row >= static_cast<int>(states_.size())) return false;
    DWORD answer = 0;
    auto known = rowAnswers_.find(row);
    if (known == rowAnswers_.end()) {
      QRect whole = option.rect;
      // The first question concerns the whole row, so the cell's rectangle is widened to the full
      // viewport.
      whole.setLeft(0);
      whole.setRight(tree_->viewport()->width() - 1);
      answer = Ask(painter, whole, CDDS_ITEMPREPAINT, row, 0, nullptr);
      // Remembered so that the row's remaining cells do not ask again during this paint.
      rowAnswers_[row] = answer;
    } else {
      answer = known->second;
    }
    // Ask has already put the parent's picture of the row on the painter when the first cell came
    // up, so its other cells have nothing left to draw.
    if (answer & CDRF_SKIPDEFAULT) return true;
    if (!(answer & CDRF_NOTIFYSUBITEMDRAW)) return false;
    bool drawn = false;
    Ask(painter, option.rect, CDDS_ITEMPREPAINT | CDDS_SUBITEM, row, column, &drawn);
    return drawn;
  }

  // The parent sees LVN_KEYDOWN before the key has any effect, so the selection it finds in its
  // handler is the one from before the key.
  LRESULT Key(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN) {
      NMLVKEYDOWN key{};
      key.wVKey = static_cast<WORD>(wParam);
      Notify(LVN_KEYDOWN, &key.hdr);
      if (Retired()) return 0;
    }
    return Proc(message, wParam, lParam);
  }

 private:
  // A row across every column (at least the rows' area), in the rows' area's coordinates.
  QRect RowRect(int row) const {
    const QRect first = tree_->visualRect(tree_->indexFromItem(tree_->topLevelItem(row), 0));
    int right = tree_->viewport()->width() - 1;
    for (int c = 0; c < tree_->columnCount(); ++c) {
      right = std::max(right, tree_->columnViewportPosition(c) + tree_->columnWidth(c) - 1);
    }
    return QRect(QPoint(std::min(first.left(), 0), first.top()), QPoint(right, first.bottom()));
  }

  // A part of an item as LVIR_ names them; a cell's bounds for a column past the first.
  QRect ItemPart(int row, int column, LONG part, bool cell) const {
    QTreeWidgetItem* item = tree_->topLevelItem(row);
    const QRect first = tree_->visualRect(tree_->indexFromItem(item, 0));
    if (cell && column > 0) return tree_->visualRect(tree_->indexFromItem(item, column));
    // An item's bounds span all columns, while the bounds of a cell in column 0 end with that
    // column and are answered by the default case.
    if (part == LVIR_BOUNDS && !cell) return RowRect(row);
    const int left = first.left();
    const int stateWidth = checkBoxes_ ? 0 : ListSize(stateImages_).width();
    const int iconRight = left + ImageSize().width();
    switch (part) {
      case LVIR_ICON:
        return QRect(QPoint(left + stateWidth, first.top()), QPoint(std::max(iconRight, left + stateWidth) - 1, first.bottom()));
      case LVIR_LABEL:
        return QRect(QPoint(iconRight, first.top()), QPoint(std::max(first.right(), iconRight), first.bottom()));
      case LVIR_SELECTBOUNDS:
        return QRect(QPoint(left + stateWidth, first.top()), first.bottomRight());
      default:
        return first;
    }
  }

  // The parent paints the row into a bitmap whose origin makes the row's own rectangle its place.
  QImage DrawRow(int row, const QRect& whole) {
    HWND parent = GetParent(hwnd_);
    if (!parent || whole.isEmpty()) return {};
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return {};
    HBITMAP bitmap = CreateCompatibleBitmap(dc, whole.width(), whole.height());
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The control's font is selected so that a parent that draws text without choosing one gets
    // the list's.
    if (auto font = reinterpret_cast<HFONT>(SendMessage(hwnd_, WM_GETFONT, 0, 0))) SelectObject(dc, font);
    RECT all{0, 0, whole.width(), whole.height()};
    // Filled before the origin is moved, since this rectangle is in the bitmap's own coordinates.
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    SetViewportOrgEx(dc, -whole.left(), -whole.top(), nullptr);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_LISTVIEW;
    draw.CtlID = Id();
    draw.itemID = static_cast<UINT>(row);
    draw.itemAction = ODA_DRAWENTIRE;
    const UINT state = State(row);
    // Focus is passed on only while the tree has the keyboard focus, though the item keeps
    // LVIS_FOCUSED without it.
    draw.itemState = ((state & LVIS_SELECTED) ? ODS_SELECTED : 0u) |
                     ((state & LVIS_FOCUSED) && tree_->hasFocus() ? ODS_FOCUS : 0u) |
                     (IsWindowEnabled(hwnd_) ? 0u : ODS_DISABLED);
    draw.hwndItem = hwnd_;
    draw.hDC = dc;
    draw.rcItem = RECT{whole.left(), whole.top(), whole.right() + 1, whole.bottom() + 1};
    draw.itemData = static_cast<ULONG_PTR>(tree_->topLevelItem(row)->data(0, kParamRole).toLongLong());
    SendMessage(parent, WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
    QImage image;
    if (!Retired()) {
      // A copy is needed because the bitmap is deleted below while the image stays in the cache.
      if (auto drawn = GdiAs<GdiBitmap>(bitmap)) image = drawn->Image().copy();
    }
    // The bitmap has to be selected out before it can be deleted. This is done even when the
    // window has been destroyed, since these objects were made here.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return image;
  }

  // One custom-draw question over a bitmap of the cell; `drawn` (sub-items only) tells whether the
  // parent took the cell, in which case its pixels are put on the painter.
  DWORD Ask(QPainter* painter, const QRect& cell, DWORD stage, int row, int column, bool* drawn) {
    if (drawn) *drawn = false;
    if (cell.isEmpty()) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return 0;
    HBITMAP bitmap = CreateCompatibleBitmap(dc, cell.width(), cell.height());
    HGDIOBJ old = SelectObject(dc, bitmap);
    if (auto font = reinterpret_cast<HFONT>(SendMessage(hwnd_, WM_GETFONT, 0, 0))) SelectObject(dc, font);
    RECT whole{0, 0, cell.width(), cell.height()};
    FillRect(dc, &whole, GetSysColorBrush(COLOR_WINDOW));
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.dwDrawStage = stage;
    draw.nmcd.hdc = dc;
    draw.nmcd.rc = whole;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    const UINT state = State(row);
    draw.nmcd.uItemState = ((state & LVIS_SELECTED) ? CDIS_SELECTED : 0u) | ((state & LVIS_FOCUSED) ? CDIS_FOCUS : 0u);
    // Sub-item questions carry the row's lParam as well, as a cell has none of its own.
    draw.nmcd.lItemlParam = static_cast<LPARAM>(tree_->topLevelItem(row)->data(0, kParamRole).toLongLong());
    draw.clrText = GetSysColor(COLOR_WINDOWTEXT);
    draw.clrTextBk = GetSysColor(COLOR_WINDOW);
    draw.iSubItem = column;
    const auto answer = static_cast<DWORD>(Notify(NM_CUSTOMDRAW, &draw.nmcd.hdr));
    // Pixels are copied only when the parent says it did the drawing. The test for Retired keeps
    // the painter and view untouched if the window went away in the handler.
    if ((answer & CDRF_SKIPDEFAULT) && !Retired()) {
      if (auto image = GdiAs<GdiBitmap>(bitmap)) painter->drawImage(cell.topLeft(), image->Image());
      if (drawn) *drawn = true;
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return answer;
  }

  QStringList Labels() const {
    QStringList labels;
    for (int c = 0; c < tree_->columnCount(); ++c) labels << tree_->headerItem()->text(c);
    return labels;
  }

  // A column without an entry counts as left-aligned; this happens for column 0 while the list has
  // no columns.
  Qt::Alignment Alignment(int column) const {
    const int fmt = column >= 0 && static_cast<size_t>(column) < formats_.size() ? formats_[static_cast<size_t>(column)] : 0;
    Qt::Alignment horizontal = fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
    return horizontal | Qt::AlignVCenter;
  }

  void ApplyAlignment(int column) {
    tree_->headerItem()->setTextAlignment(column, Alignment(column));
    for (int row = 0; row < tree_->topLevelItemCount(); ++row) {
      tree_->topLevelItem(row)->setTextAlignment(column, Alignment(column));
    }
  }

  void SetText(QTreeWidgetItem* row, int column, const QString& text) {
    // Text for a column that does not exist is dropped. Column 0 is accepted even before the first
    // column is inserted.
    if (column < 0 || column >= std::max(1, tree_->columnCount())) return;
    row->setText(column, text);
    // A cell whose column was added after its row has no alignment yet, so it is set along with
    // the text.
    row->setTextAlignment(column, Alignment(column));
  }

  // With check boxes on, the state image bits are made from the widget's check mark: 1 for
  // unchecked gives 0x1000 and 2 for checked gives 0x2000. Read states through here and not from
  // states_ when those bits matter.
  UINT State(int row) const {
    UINT state = states_[static_cast<size_t>(row)];
    if (checkBoxes_) {
      state &= ~LVIS_STATEIMAGEMASK;
      state |= (tree_->topLevelItem(row)->checkState(0) == Qt::Checked ? 2u : 1u) << 12;
    }
    return state;
  }

  // Shows a state on the widget without reporting it.
  void ShowState(int row, UINT state) {
    QTreeWidgetItem* item = tree_->topLevelItem(row);
    item->setSelected(state & LVIS_SELECTED);
    // NoUpdate moves the focus without selecting the row, as the two bits are independent.
    if (state & LVIS_FOCUSED) tree_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  }

  // Only bits in the mask change: a row that is focused and selected (0x3), given state 0 with
  // mask 0x2, ends as 0x1. If nothing changes the parent hears nothing.
  void SetState(int row, UINT state, UINT mask) {
    const UINT old = State(row);
    const UINT next = (old & ~mask) | (state & mask);
    if (next == old) return;
    // Only one item has the focus.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
      for (int other = 0; other < tree_->topLevelItemCount(); ++other) {
        if (other != row && (states_[static_cast<size_t>(other)] & LVIS_FOCUSED)) {
          // The row losing the focus is reported before the one gaining it, in the same order as
          // Sync. The handler may destroy the window, hence the test after each report.
          Report(other, states_[static_cast<size_t>(other)] & ~LVIS_FOCUSED);
          if (Retired()) return;
        }
      }
    }
    if ((mask & LVIS_STATEIMAGEMASK) && checkBoxes_) {
      Silently(silent_, [&] {
        tree_->topLevelItem(row)->setCheckState(0, ((next & LVIS_STATEIMAGEMASK) >> 12) == 2 ? Qt::Checked : Qt::Unchecked);
      });
    }
    Report(row, next);
  }

  // Records a row's new state, shows it and tells the parent.
  void Report(int row, UINT next) {
    const UINT old = State(row);
    NMLISTVIEW change{};
    change.iItem = row;
    change.uNewState = next;
    change.uOldState = old;
    change.uChanged = LVIF_STATE;
    change.lParam = static_cast<LPARAM>(tree_->topLevelItem(row)->data(0, kParamRole).toLongLong());
    // A parent answering TRUE to LVN_ITEMCHANGING keeps the item as it was.
    if (Notify(LVN_ITEMCHANGING, &change.hdr) != 0 || Retired()) {
      // On a user's click the widget has changed before the parent was asked, so a refusal has to
      // put the old state back on screen.
      if (!Retired()) Silently(silent_, [&] { ShowState(row, old); });
      return;
    }
    // Check boxes keep their state image in the widget's check state.
    states_[static_cast<size_t>(row)] = checkBoxes_ ? next & ~LVIS_STATEIMAGEMASK : next;
    Silently(silent_, [&] { ShowState(row, next); });
    if ((old ^ next) & LVIS_STATEIMAGEMASK) ShowImage(row);
    // The selection mark moves to a row only when it becomes selected, not when a selected row
    // changes in some other way.
    if ((next & LVIS_SELECTED) && !(old & LVIS_SELECTED)) mark_ = row;
    change.hdr = NMHDR{};
    Notify(LVN_ITEMCHANGED, &change.hdr);
  }

  // The widget changed its selection or focus (the user): the states follow, reported per item,
  // what was lost before what was gained.
  void Sync() {
    // The silent_ test is what keeps changes made by messages from being reported a second time.
    if (silent_ || Retired()) return;
    const int count = tree_->topLevelItemCount();
    QTreeWidgetItem* current = tree_->currentItem();
    // The wanted states are collected before the first report, because a handler may change the
    // selection while the loops below are running.
    std::vector<UINT> wanted(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
      QTreeWidgetItem* item = tree_->topLevelItem(row);
      UINT state = states_[static_cast<size_t>(row)] & ~(LVIS_SELECTED | LVIS_FOCUSED);
      if (item->isSelected()) state |= LVIS_SELECTED;
      if (item == current) state |= LVIS_FOCUSED;
      wanted[static_cast<size_t>(row)] = state;
    }
    // Moving from row 1 to row 4 reports row 1 in the first pass and row 4 in the second. A row
    // that loses one bit and gains another counts as losing and is reported once, in the first
    // pass.
    for (int pass = 0; pass < 2; ++pass) {
      // The tree is asked for its count at each step, as a handler may have deleted rows.
      for (int row = 0; row < count && row < tree_->topLevelItemCount(); ++row) {
        const UINT had = states_[static_cast<size_t>(row)];
        const UINT want = wanted[static_cast<size_t>(row)];
        if (had == want) continue;
        const bool losing = (had & ~want) != 0;
        if ((pass == 0) != losing) continue;
        // The image bits are taken from State, since with check boxes states_ does not hold them.
        Report(row, want | (State(row) & LVIS_STATEIMAGEMASK));
        if (Retired()) return;
      }
    }
  }

  // Fills the position from the mouse cursor as it is now, in the viewport's coordinates, and
  // returns the parent's answer, which the right-click handling depends on. A null item is
  // reported as -1.
  LRESULT Activate(UINT code, QTreeWidgetItem* item, int column) {
    NMITEMACTIVATE activate{};
    activate.iItem = item ? tree_->indexOfTopLevelItem(item) : -1;
    activate.iSubItem = column;
    const QPoint at = tree_->viewport()->mapFromGlobal(QCursor::pos());
    activate.ptAction = POINT{at.x(), at.y()};
    return Notify(code, &activate.hdr);
  }

  // A missing list, or one whose size cannot be read, counts as 0 by 0 and takes no room in the
  // layout.
  static QSize ListSize(HIMAGELIST list) {
    int cx = 0, cy = 0;
    return list && ImageList_GetIconSize(list, &cx, &cy) ? QSize(cx, cy) : QSize(0, 0);
  }
  // What goes before an item's text: the state image, then the small image, side by side.
  QSize ImageSize() const {
    const QSize state = ListSize(stateImages_), small = ListSize(small_);
    // A state image of 16 by 16 beside a small image of 32 by 32 gives 48 by 32.
    return QSize(state.width() + small.width(), std::max(state.height(), small.height()));
  }
  // The pointer leads into the image list's own storage, so use it at once and do not keep it. A
  // negative or too large index gives null.
  static const QImage* ImageOf(HIMAGELIST list, int index) {
    const std::vector<QImage>* images = list ? ImageListImages(list) : nullptr;
    return images && index >= 0 && index < static_cast<int>(images->size()) ? &(*images)[static_cast<size_t>(index)]
                                                                               : nullptr;
  }

  // The row's state image and its image from the small image list, or none.
  void ShowImage(int row) {
    QTreeWidgetItem* item = tree_->topLevelItem(row);
    if (!item) return;
    const QImage* small = ImageOf(small_, item->data(0, kImageRole).toInt());
    // The bits count from 1 and 0 means none, so 0x2000 gives image 1 and a cleared field gives
    // -1, for which ImageOf returns null.
    const int stateIndex = static_cast<int>((State(row) & LVIS_STATEIMAGEMASK) >> 12) - 1;
    // With check boxes on, Qt's own box takes the place of the state image.
    const QImage* state = checkBoxes_ ? nullptr : ImageOf(stateImages_, stateIndex);
    if (!small && !state) {
      item->setIcon(0, QIcon());
      return;
    }
    QImage composed(ImageSize(), QImage::Format_ARGB32_Premultiplied);
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    if (state) painter.drawImage(0, 0, *state);
    // Placed behind the state image's width even if this row has none, so that small images line
    // up from row to row.
    if (small) painter.drawImage(ListSize(stateImages_).width(), 0, *small);
    // Painting must be finished before the image is turned into a pixmap.
    painter.end();
    item->setIcon(0, QIcon(QPixmap::fromImage(composed)));
  }

  // Which part of which item a point of the rows' area is on.
  LRESULT HitTest(LVHITTESTINFO* info) {
    if (!info) return -1;
    info->iItem = -1;
    info->iSubItem = 0;
    const QPoint at(info->pt.x, info->pt.y);
    QTreeWidgetItem* item = tree_->itemAt(at);
    if (!item) {
      info->flags = LVHT_NOWHERE;
      const int count = tree_->topLevelItemCount();
      // A point under the last row keeps LVHT_NOWHERE and gains LVHT_BELOW. An empty list reports
      // no such direction.
      if (count > 0 && at.y() >= tree_->visualItemRect(tree_->topLevelItem(count - 1)).bottom()) info->flags |= LVHT_BELOW;
      return -1;
    }
    info->iItem = tree_->indexOfTopLevelItem(item);
    info->iSubItem = tree_->columnAt(at.x());
    const QRect cell = tree_->visualRect(tree_->indexFromItem(item, 0));
    // The item's images start where the item view draws its decoration.
    const int left = cell.left() + tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
    const int stateWidth = checkBoxes_ ? 0 : ListSize(stateImages_).width();
    const int x = at.x();
    if (OwnerDrawn()) {
      // As the platform's list reports it: the whole item, whatever part of the row.
      info->flags = LVHT_ONITEM;
    } else if (info->iSubItem == 0 && x >= left && x < left + stateWidth) {
      info->flags = LVHT_ONITEMSTATEICON;
    } else if (info->iSubItem == 0 && x >= left + stateWidth && x < left + ImageSize().width()) {
      info->flags = LVHT_ONITEMICON;
    } else {
      info->flags = LVHT_ONITEMLABEL;
    }
    return info->iItem;
  }

  QPointer<QTreeWidget> tree_;
  // Neither list is destroyed here; LVM_SETIMAGELIST hands back the old handle when a new one is
  // set.
  HIMAGELIST small_ = nullptr;
  HIMAGELIST stateImages_ = nullptr;
  // One entry for each row, in row order. The state image bits are left out while check boxes are
  // on.
  std::vector<UINT> states_;
  // One LVCFMT_ justification for each column, in column order.
  std::vector<int> formats_;
  DWORD extended_ = 0;
  // Follows the LVS_EX_CHECKBOXES bit of extended_ and is kept apart so that a change of it can be
  // noticed.
  bool checkBoxes_ = false;
  bool rightClickTaken_ = false;  // NM_RCLICK answered non-zero: no WM_CONTEXTMENU for this click
  // The row last selected, or the one set by LVM_SETSELECTIONMARK; -1 before either happens.
  int mark_ = -1;
  HWND header_ = nullptr;
  // The parent's answer to the latest CDDS_PREPAINT.
  DWORD prepaint_ = CDRF_DODEFAULT;
  // Row-stage custom-draw answers of the present paint.
  std::map<int, DWORD> rowAnswers_;
  // Row pictures of the present paint. An empty picture is stored too, so a row that could not be
  // drawn is not tried again for each cell.
  std::map<int, QImage> ownerRows_;
};

// Owner drawing goes first and excludes the others; custom draw is asked next, and Qt draws the
// cell only if both decline.
void CustomDrawDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (view_->OwnerDrawCell(painter, option, index.row())) return;
  if (view_->CustomDrawCell(painter, option, index.row(), index.column())) return;
  QStyledItemDelegate::paint(painter, option, index);
}

// The list view's column header: a window whose enabled state the list view's header follows.
LRESULT HeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null if the parent is not a list view or has no control attached; the count is then -1 and
  // enabling has no effect.
  auto* view = dynamic_cast<ListView*>(ControlOf(GetParent(hwnd)));
  switch (message) {
    case WM_ENABLE:
      if (view) view->SetHeaderEnabled(wParam != 0);
      return 0;
    case HDM_GETITEMCOUNT:
      return view ? view->ColumnCount() : -1;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Key presses are taken out here so that LVN_KEYDOWN goes ahead of them. Everything else, and a
  // key that arrives while no view is attached, goes to the common control procedure.
  if (message == WM_KEYDOWN) {
    if (auto* view = dynamic_cast<ListView*>(ControlOf(hwnd))) return view->Key(message, wParam, lParam);
  }
  return ControlWindowProc<ListView>(hwnd, message, wParam, lParam);
}

}  // namespace

// The header class is registered together with the list's because Header creates a window of it on
// demand.
void RegisterListViewClass() {
  RegisterClassOf(WC_LISTVIEW, &ListViewProc);
  RegisterClassOf(WC_HEADER, &HeaderProc);
}

}  // namespace vs::ui
