#pragma once
// The chat destination of the library window: the threads on the left, the
// selected thread's conversation and the composer on the right. The screen
// keeps only its draft; threads, the selection and the pending answer are the
// model's, and asking is the model's sendChat().
#include "app/AppModel.h"
#include "kit/GrowingTextEdit.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <deque>

class ChatBubble;
class QAbstractButton;
class EmptyChatView;
class QLabel;
class QListView;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class RecipeChip;
class ThinkingBubble;

// The model's threads, in its order, as rows of a list view.
class ChatThreadListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { ThreadIDRole = Qt::UserRole + 1, DateRole };
    explicit ChatThreadListModel(AppModel& model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    int rowOf(const QUuid& id) const;
    // Reads the threads again after the model changed them.
    void reload();

    static QString dateText(const Timestamp& t);

private:
    AppModel& m_model;
};

class ChatView : public QWidget {
    Q_OBJECT
public:
    ChatView(AppModel& model, const QString& draft, QWidget* parent = nullptr);

    QString draft() const;
    void setDraft(const QString& text);
    bool canSend() const;
    // Sends the draft as typed and empties it; nothing happens while canSend() is false.
    void send();

    // Its controls, for the window and tests.
    QListView* threadList() const { return m_threadList; }
    QLabel* emptyThreadsLabel() const { return m_noThreads; }
    QLabel* headerTitle() const { return m_title; }
    QLabel* headerSubtitle() const { return m_subtitle; }
    QPushButton* newChatButton() const { return m_newChatButton; }
    QToolButton* newThreadButton() const { return m_newThreadButton; }
    EmptyChatView* emptyState() const { return m_emptyState; }
    QScrollArea* messageArea() const { return m_messagesArea; }
    QList<ChatBubble*> bubbles() const { return {m_bubbles.begin(), m_bubbles.end()}; }
    ThinkingBubble* thinkingEntry() const { return m_thinking; }
    bool isShowingMessages() const;
    QList<RecipeChip*> recipeChips() const { return m_chips; }
    GrowingTextEdit* input() const { return m_input; }
    QAbstractButton* sendButton() const { return m_sendButton; }
    QLabel* caption() const { return m_caption; }
    // How many times the view scrolled on its own since it was made.
    int automaticScrollCount() const { return m_autoScrolls; }

    struct Recipe {
        QString title, symbol, question;
    };
    static const QList<Recipe>& recipes();

protected:
    bool event(QEvent* event) override;

private:
    QWidget* buildThreadSidebar();
    QWidget* buildChatHeader();
    QWidget* buildMessages();
    QWidget* buildComposer();

    void refreshThreads();
    void refreshSelection();
    void refreshHeader();
    void refreshMessages();
    void refreshSendState();
    void respondingChanged();

    // The bubbles are a window [m_first, m_end) of the thread's messages, built a
    // chunk at a time as the user scrolls towards either end.
    void clearBubbles();
    void buildRange(int from, int to, bool atFront);
    void showWindowAtEnd(const std::vector<ChatMessage>& messages);
    void extendWindow();
    void scheduleExtend();
    void settleLayout();
    void updateThinking();
    void scrollToBottomOf(QWidget* target);
    void openLink(const QUrl& url);

    static constexpr int conversationMinimumWidth = 540;

    AppModel& m_model;
    QWidget* m_threadPane = nullptr;
    QWidget* m_conversationPane = nullptr;
    ChatThreadListModel* m_threads = nullptr;
    QStackedWidget* m_threadStack = nullptr;
    QLabel* m_noThreads = nullptr;
    QWidget* m_noThreadsPane = nullptr;
    QListView* m_threadList = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_newChatButton = nullptr;
    QToolButton* m_newThreadButton = nullptr;
    QStackedWidget* m_messageStack = nullptr;
    QScrollArea* m_emptyArea = nullptr;
    EmptyChatView* m_emptyState = nullptr;
    QScrollArea* m_messagesArea = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    ThinkingBubble* m_thinking = nullptr;
    QList<RecipeChip*> m_chips;
    GrowingTextEdit* m_input = nullptr;
    QAbstractButton* m_sendButton = nullptr;
    QLabel* m_caption = nullptr;
    QPropertyAnimation* m_scrollAnimation = nullptr;

    std::optional<QUuid> m_builtThread;
    std::deque<ChatBubble*> m_bubbles;
    int m_first = 0;
    int m_end = 0;
    bool m_extendPending = false;
    bool m_scrollPending = false; // no chunk is added while an automatic scroll waits for its layout
    bool m_syncingSelection = false;
    std::optional<qsizetype> m_countKey;
    int m_autoScrolls = 0;
};
