#pragma once

#include <QPushButton>

namespace dr420 {

// A push button with a picture that lights up while the pointer is over it
// and shows its own cursor there.
class CButtonST : public QPushButton
{
    Q_OBJECT
public:
    explicit CButtonST(const QString &text, const QIcon &icon, QWidget *parent = nullptr);

    void setHoverCursor(const QCursor &cursor);
    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Raised with the keyboard focus too: a flat button shows no focus, and
    // Tab would land on it unseen.
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateRaised() { setFlat(!m_hovered && !hasFocus()); }
    bool m_hovered = false;
};

} // namespace dr420
