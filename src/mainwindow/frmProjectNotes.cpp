/*
 * Keeps the notes editor and the project's notes property in step. An edit only raises a flag; the
 * next GUI update or showing of the dock stores the text. The HTML last exchanged is remembered,
 * so that unchanged notes leave the editor alone.
 */
#include "frmProjectNotes.h"

#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "tolvane.h"

#include <QTextEdit>

frmProjectNotes::frmProjectNotes(QWidget* parent, Qt::WindowFlags flags)
    : QDockWidget(parent, flags)
    , m_pTextEdit(new QTextEdit(this))
{
    setWindowTitle(tr("Project Notes"));
    setWidget(m_pTextEdit);
    connect(m_pTextEdit, &QTextEdit::textChanged, this, &frmProjectNotes::setTextChanged);
}

void frmProjectNotes::setTextChanged()
{
    m_bTextChanged = true;
}

void frmProjectNotes::saveNotes(CW_Instance project)
{
    TOLV_ProjectManager* manager = pGetProjectManager(project);
    if (!manager)
        return;
    // Remembering the stored HTML lets the next loadNotes skip setHtml when the project returns
    // the same text, so the undo history survives.
    m_qstrLoadedNotes = m_pTextEdit->toHtml();
    m_bLoaded = true;
    manager->getProjectProperties().setProjectNotes(m_qstrLoadedNotes);
    m_bTextChanged = false;
}

void frmProjectNotes::loadNotes(CW_Instance project)
{
    TOLV_ProjectManager* manager = pGetProjectManager(project);
    if (!manager)
        return;
    // The refresh asks at every frame step: the same notes are not parsed again.
    const QString notes = manager->getProjectProperties().getProjectNotes();
    if (m_bLoaded && notes == m_qstrLoadedNotes && !m_bTextChanged)
        return;
    m_pTextEdit->setHtml(notes);
    m_qstrLoadedNotes = notes;
    m_bLoaded = true;
    // setHtml emits textChanged, so the flag is dropped after it; otherwise loaded notes would
    // count as an edit.
    m_bTextChanged = false;
}

void frmProjectNotes::clear()
{
    // The remembered HTML stays, but loadNotes disregards it while this is false.
    m_bLoaded = false;
    m_pTextEdit->clear();
    m_bTextChanged = false;
}

void frmProjectNotes::sltUpdateGUI(CW_Instance project)
{
    if (!project) {
        clear();
        return;
    }
    // Saving comes first, because loadNotes would overwrite pending edits.
    if (m_bTextChanged)
        saveNotes(project);
    if (isHidden())
        loadNotes(project);
}

void frmProjectNotes::showEvent(QShowEvent* e)
{
    CW_AutoLock lock(&g_mtxEngine, "frmProjectNotes::showEvent");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (m_bTextChanged)
        saveNotes(project);
    else
        loadNotes(project);
    QDockWidget::showEvent(e);
}
