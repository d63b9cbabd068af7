// The participant list's two tables (its lines and its participants): a flat tree of
// rows, each carrying a key that keeps the current row, its selection and the rows in
// view across a refill, and the address its actions take. Window thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

struct KeyedRow {
    QStringList columns;
    QString key;
    QString address;
};

// A single-selection table named `name` for a screen reader; each column but the last
// as wide as its sample text, the last takes the rest. The row the keyboard lands on
// is the selected one.
QTreeWidget* MakeTree(QWidget* parent, const QStringList& headers, const QStringList& samples,
                      const QString& name);

// Replaces the rows of `tree`, keeping the current row and its selection by key, and
// the rows in view: unless the list shows its top (where the newest come in), the row
// at the top stays there.
void Refill(QTreeWidget& tree, const std::vector<KeyedRow>& rows);

// After a removal: the row now at `row` (the next one, moved up), or the last, current
// and selected; nothing for a row of -1 or an empty tree.
void SelectRowAt(QTreeWidget& tree, int row);

QString KeyOf(const QTreeWidgetItem& item);
QString AddressOf(const QTreeWidgetItem& item);
