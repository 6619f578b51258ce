#pragma once

#include "IRecommendationChatList.h"

#include <QList>

namespace quelt::test {

// A chat list that a test sets row by row.
class FakeRecommendationChatList final : public IRecommendationChatList {
public:
    struct Row {
        QString roomId;
        bool isDirect = false;
        QString directPartnerId;
    };

    QList<Row> rows;
    mutable int visits = 0;

    void visitRows(const RowVisitor &visit) const override
    {
        ++visits;
        for (const Row &row : rows)
            visit(row.roomId, row.isDirect, row.directPartnerId);
    }
    // Replaces the rows and announces it, as a chat-list rebuild does.
    void change(QList<Row> newRows)
    {
        rows = std::move(newRows);
        emit rowsChanged();
    }
};

} // namespace quelt::test
