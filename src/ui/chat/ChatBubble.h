#pragma once
// The pieces of the chat screen: the empty state with suggested questions, the
// recipe chips of the composer, one message as a bubble, and the entry shown
// while an answer is being prepared. None of them reads the model: the chat
// screen hands each its data and callbacks.
#include "records/LibraryModels.h"

#include <QAbstractButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWidget>
#include <functional>

class QLabel;

namespace ChatLook {
// The palette of the appearance `w` is drawn in.
struct Colors {
    QColor blue, text, secondary, tertiary, bubbleUser, bubbleAnswer, avatar, line, sidebar, canvas;
};
Colors colors(const QWidget* w);
// The assistant's mark: two four-pointed stars.
void paintSparkles(QPainter& p, const QRectF& r, const QColor& color);
// A round avatar of 31 × 31: the sparkles, or the user's "YO".
QWidget* makeAvatar(bool assistant, QWidget* parent);
} // namespace ChatLook

// Selectable text of one message, without scroll bars, as tall as its text.
// Answers are read as GitHub Markdown without HTML; images are replaced by their
// alternative text; links are reported, never followed.
class ChatTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit ChatTextView(QWidget* parent = nullptr);
    void setMarkdownText(const QString& text);
    void setLiteralText(const QString& text);
    // The width the text needs on one line per paragraph, bounded by `maxWidth`,
    // and the height it takes at a width.
    int naturalWidth(int maxWidth) const;
    int heightAt(int width) const;
    int parseCount() const { return m_parses; }

signals:
    void linkActivated(const QUrl& url);

private:
    void dropImages();
    int m_parses = 0;
};

class SuggestedQuestion : public QAbstractButton {
    Q_OBJECT
public:
    SuggestedQuestion(const QString& text, std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

class EmptyChatView : public QWidget {
    Q_OBJECT
public:
    static const QStringList& questions();
    explicit EmptyChatView(std::function<void(const QString&)> onRecipe, QWidget* parent = nullptr);
};

class RecipeChip : public QAbstractButton {
    Q_OBJECT
public:
    RecipeChip(const QString& title, const QString& symbol, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
};

class ChatBubble : public QWidget {
    Q_OBJECT
public:
    explicit ChatBubble(const ChatMessage& message, QWidget* parent = nullptr);
    const ChatMessage& message() const { return m_message; }
    ChatTextView* textView() const { return m_text; }
    QLabel* timeLabel() const { return m_time; }
    QRect bubbleRect() const { return m_bubble; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The time of a message, never its date.
    static QString timeText(const Timestamp& t);
    static QString shortTime(const QTime& time);

signals:
    void linkActivated(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    struct Geometry {
        QRect bubble, text, time, avatar;
        int height = 0;
    };
    Geometry geometryFor(int width) const;

    ChatMessage m_message;
    bool m_assistant = false;
    ChatTextView* m_text = nullptr;
    QLabel* m_time = nullptr;
    QWidget* m_avatar = nullptr;
    QRect m_bubble;
    mutable int m_cachedWidth = -1;
    mutable Geometry m_cached;
};

class ThinkingBubble : public QWidget {
    Q_OBJECT
public:
    explicit ThinkingBubble(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* m_box = nullptr;
};
