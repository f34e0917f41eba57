#include "ComboDriving.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>

namespace testenv {

void vChooseComboEntry(QComboBox* combo, int index)
{
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    // Walk from where the list opened; a list that opened on no entry starts at the top.
    int guard = combo->count() + 2;
    while (list->currentIndex().row() != index && guard-- > 0)
        QTest::keyClick(list, list->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCoreApplication::processEvents();
}

} // namespace testenv
