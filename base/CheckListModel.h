#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

// The rows of a one-column list with a check box in each row: a text and a state per row, every
// text kept in one string. A list widget keeps an item object per row, each with its own values
// and private data (three allocations a row, about 250 bytes): those rows were 3% of a first
// "Refresh List" of 10,000 files, much of it the kernel handing out new memory pages.
class CheckListModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    // Rows gathered ahead, outside the model, then appended together.
    class Rows {
      public:
        // A row whose text is `prefix` followed by `text`.
        void Add(QStringView prefix, QStringView text);
        void Clear();
        qsizetype Count() const { return static_cast<qsizetype>(ends_.size()); }

      private:
        friend class CheckListModel;
        QString texts_;
        std::vector<qsizetype> ends_;  // where each row's text ends in texts_
    };

    CheckListModel(const QString& title, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Row `row` from 0; the caller checks that it exists.
    QString Text(qsizetype row) const;
    bool IsChecked(qsizetype row) const { return checked_[static_cast<size_t>(row)]; }

    void Clear();
    // Appends the rows, unchecked and in order, and leaves `rows` empty.
    void Append(Rows& rows);

  private:
    QString title_;
    Rows rows_;
    std::vector<bool> checked_;
};
