#pragma once
// A titled group of radio buttons addressed by item index, the way the
// translation file and the windows address it ("items[i]", ItemIndex).

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class QRadioButton;
class QVBoxLayout;

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    QStringList items() const;
    int count() const;
    void setItemText(int index, const QString& text);
    // -1 when nothing is selected.
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* button(int index) const;

signals:
    // Emitted when the user or setItemIndex changes the selection.
    void itemIndexChanged(int index);

private:
    QButtonGroup m_group;
    QVBoxLayout* m_layout;
};
