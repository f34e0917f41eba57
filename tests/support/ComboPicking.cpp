/*
 * Drives a combo box with real mouse and key events, so its signals fire as for a user.
 */
#include "ComboPicking.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>

void testenv::vPickComboEntry(QComboBox* combo, int index)
{
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    // Bounded by the entry count, so an index not in the list cannot loop forever.
    for (int step = 0; list->currentIndex().row() != index && step < combo->count(); ++step)
        QTest::keyClick(list, list->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCoreApplication::processEvents();
}
