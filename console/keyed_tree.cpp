#include "console/keyed_tree.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>

namespace {

constexpr int kKeyRole = Qt::UserRole;          // what keeps the selection across a refill
constexpr int kAddressRole = Qt::UserRole + 1;  // the address the actions take

}  // namespace

QString KeyOf(const QTreeWidgetItem& item) { return item.data(0, kKeyRole).toString(); }

QString AddressOf(const QTreeWidgetItem& item) { return item.data(0, kAddressRole).toString(); }

void Refill(QTreeWidget& tree, const std::vector<KeyedRow>& rows) {
    const QTreeWidgetItem* current = tree.currentItem();
    const bool wasSelected = current != nullptr && current->isSelected();
    const QString currentKey = current ? KeyOf(*current) : QString();
    QScrollBar* vertical = tree.verticalScrollBar();
    const int wasAt = vertical->value();
    const QTreeWidgetItem* top = wasAt > 0 ? tree.itemAt(0, 0) : nullptr;
    const QString topKey = top ? KeyOf(*top) : QString();
    const int sideways = tree.horizontalScrollBar()->value();

    const QSignalBlocker quiet(tree);
    tree.clear();
    QTreeWidgetItem* keepCurrent = nullptr;
    QTreeWidgetItem* keepTop = nullptr;
    for (const KeyedRow& row : rows) {
        auto* item = new QTreeWidgetItem(&tree, row.columns);
        item->setData(0, kKeyRole, row.key);
        item->setData(0, kAddressRole, row.address);
        if (!currentKey.isEmpty() && row.key == currentKey) keepCurrent = item;
        if (!topKey.isEmpty() && row.key == topKey) keepTop = item;
    }
    if (keepCurrent)
        tree.setCurrentItem(keepCurrent, 0,
                            wasSelected ? QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows
                                        : QItemSelectionModel::NoUpdate);
    tree.doItemsLayout();
    if (keepTop) {
        tree.scrollToItem(keepTop, QAbstractItemView::PositionAtTop);
    } else {
        vertical->setValue(wasAt);
    }
    tree.horizontalScrollBar()->setValue(sideways);
}

QTreeWidget* MakeTree(QWidget* parent, const QStringList& headers, const QStringList& samples,
                      const QString& name) {
    auto* tree = new QTreeWidget(parent);
    tree->setColumnCount(static_cast<int>(headers.size()));
    tree->setHeaderLabels(headers);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setAccessibleName(name);
    tree->header()->setStretchLastSection(true);
    // The row the keyboard lands on (as the list takes the focus) is the selected one,
    // so that Delete and the buttons act on the row a screen reader has just read.
    QObject::connect(tree, &QTreeWidget::currentItemChanged, tree, [tree](QTreeWidgetItem* now) {
        if (now != nullptr && tree->selectedItems().isEmpty()) now->setSelected(true);
    });
    for (int column = 0; column < samples.size(); ++column)
        tree->setColumnWidth(column, tree->fontMetrics().horizontalAdvance(samples[column]) + 16);
    return tree;
}

void SelectRowAt(QTreeWidget& tree, int row) {
    const int count = tree.topLevelItemCount();
    if (row < 0 || count == 0) return;
    tree.setCurrentItem(tree.topLevelItem(std::min(row, count - 1)), 0,
                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
