/*
 * Redirects the process's home, settings and temporary paths into one temporary folder, and lends
 * tests short-lived changes to files, limits and user rights. vPrepare comes first, since the
 * other settings helpers rely on the paths and names it sets. They change the stored values and
 * then re-create the settings object. The immutable flag and the file size limit are undone by
 * destructors, while bRunUnprivileged takes its rights back before it returns. The remaining
 * helpers operate dialogs and lists through their widgets.
 */
#include "TestEnvironment.h"

#include <functional>

#include "app/Settings.h"
#include "Vosk.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testenv {

namespace {
// Null until vPrepare runs. As a static it outlives the application object in main(), and its
// destruction removes the folder.
std::unique_ptr<QTemporaryDir> g_pRoot;
}

void vPrepare(const QString& product)
{
    g_pRoot = std::make_unique<QTemporaryDir>();
    g_pRoot->setAutoRemove(true);
    const QString root = g_pRoot->path();
    QDir(root).mkpath(QStringLiteral("home"));
    QDir(root).mkpath(QStringLiteral("config-user"));
    QDir(root).mkpath(QStringLiteral("config-system"));
    QDir(root).mkpath(QStringLiteral("tmp"));
    // The environment is changed too, so that child processes and code reading these variables
    // directly stay inside the folder.
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config-user")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/config-system")));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    QStandardPaths::setTestModeEnabled(true);
    // setPath() affects only QSettings objects created afterwards, so this has to precede
    // vCreateSettings().
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/config-user"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, root + QStringLiteral("/config-system"));

    vSetProduct(product);
    // QSettings objects made without names, such as the one in vResetSettings, find their file by
    // these two values.
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane Works Ltd"));
    QCoreApplication::setApplicationName(qstrGetRegistryProductName(product));
    vCreateSettings();
    // Projects a suite leaves open are closed as the application ends, as the program closes
    // its project before it ends; otherwise every one counts as leaked.
    qAddPostRoutine([] { standin::testing::vReset(); });
}

QString qstrRoot()
{
    return g_pRoot ? g_pRoot->path() : QString();
}

void vSetSystemSetting(const QString& key, const QVariant& value)
{
    QSettings system(QSettings::SystemScope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
    if (value.isValid())
        system.setValue(key, value);
    else
        system.remove(key);
    // Writes the change to disk before the settings object is created anew.
    system.sync();
    vCreateSettings();
}

// The settings object is deleted before the file is cleared and created after it, so it starts
// from the empty state. Only the user scope is cleared: keys written by vSetSystemSetting remain.
void vResetSettings()
{
    vDeleteSettings();
    QSettings user;
    user.clear();
    user.sync();
    vCreateSettings();
}

ModalAnswerer::ModalAnswerer(QMessageBox::StandardButton button) : m_button(button)
{
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { vPoll(); });
    m_timer.start();
}

void ModalAnswerer::vPoll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    AnsweredBox box{modal->windowTitle(), QString(), QString::fromLatin1(modal->metaObject()->className())};
    if (auto* messageBox = qobject_cast<QMessageBox*>(modal)) {
        box.qstrText = messageBox->text();
        m_boxes << box;
        // Null when the box does not offer that button; the box is then rejected so that its loop
        // still ends.
        QAbstractButton* button = messageBox->button(m_button);
        if (button)
            button->click();
        else
            messageBox->reject();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        m_boxes << box;
        dialog->reject();
    }
}

bool bWriteImage(const QString& path, int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

namespace {

// Reads the flags first and changes one bit, so the folder's other attributes survive. O_DIRECTORY
// makes the call fail on a plain file.
bool bSetImmutable(const QString& path, bool on, QString& why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // errno is turned into text before close(), which may overwrite it.
    if (!done)
        why = QStringLiteral("the immutable flag cannot be set here: ") + QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return done;
}

} // namespace

ImmutableFolder::ImmutableFolder(const QString& path)
    : m_qstrPath(path)
{
    m_bSet = bSetImmutable(path, true, m_qstrWhy);
}

ImmutableFolder::~ImmutableFolder()
{
    QString why;
    // While the flag stands the folder cannot be deleted, so this object must go before the
    // temporary folder that holds it.
    if (m_bSet)
        bSetImmutable(m_qstrPath, false, why);
}

FileSizeLimit::FileSizeLimit()
{
    struct rlimit limit { };
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_uiSavedCurrent = limit.rlim_cur;
    m_pSavedHandler = std::signal(SIGXFSZ, SIG_IGN);
}

FileSizeLimit::~FileSizeLimit()
{
    // The limit goes back before the signal handler does; in the other order, an oversized write
    // in between could end the process.
    vLift();
    std::signal(SIGXFSZ, m_pSavedHandler);
}

void FileSizeLimit::vSet(long long bytes)
{
    struct rlimit limit { };
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit moves, so vLift can raise it again without special rights. A request of
    // -5 becomes 0, and one above the hard limit becomes the hard limit.
    limit.rlim_cur = std::min(rlim_t(std::max(0LL, bytes)), limit.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

void FileSizeLimit::vLift()
{
    struct rlimit limit { };
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_uiSavedCurrent);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// The group is taken before the user, because giving up user 0 also gives up the right to change
// groups.
bool bRunUnprivileged(const QString& folder, const std::function<void()>& work, QString& why)
{
    if (::geteuid() != 0) {
        work();
        return true;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        why = QStringLiteral("there is no user \"nobody\"");
        return false;
    }
    const uid_t user = nobody->pw_uid;
    const gid_t group = nobody->pw_gid;
    if (::chown(QFile::encodeName(folder).constData(), user, group) != 0) {
        why = QStringLiteral("the folder cannot be handed over: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QString root = QDir(qstrRoot()).canonicalPath();
    // Starts at the folder's parent and climbs to the root. For root /t/a and folder /t/a/b/c it
    // opens /t/a/b, then /t/a, and stops. Folders outside the root are left alone.
    for (QDir above(QFileInfo(folder).absolutePath());;) {
        const QString path = above.canonicalPath();
        if (root.isEmpty() || !path.startsWith(root))
            break;
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOther);
        if (path == root || !above.cdUp())
            break;
    }
    // The real user too: access() checks it. The saved one stays the superuser, to come back.
    if (::setresgid(group, group, 0) != 0 || ::setresuid(user, user, 0) != 0) {
        // The group may already have changed when the user was refused, so both are put back.
        why = QStringLiteral("the user cannot be taken: ") + QString::fromLocal8Bit(std::strerror(errno));
        ::setresuid(0, 0, 0);
        ::setresgid(0, 0, 0);
        return false;
    }
    work();
    const bool back = ::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0;
    // Going on would run the remaining tests with the wrong rights, so the process is aborted.
    if (!back)
        qFatal("the superuser's rights could not be taken back");
    return true;
}

std::function<bool(QWidget*)> fnAnswerFileDialog(const QString& path)
{
    return [path](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (!files)
            return false;
        if (path.isEmpty()) {
            files->reject();
        } else {
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            // accept() is protected in QFileDialog but public in QDialog; the virtual call still
            // reaches the file dialog's own version.
            static_cast<QDialog*>(files)->accept();
        }
        return true;
    };
}

void vChooseInList(QComboBox* combo, int index)
{
    // A failed check returns from this function only, and the calling test runs on.
    QVERIFY(index >= 0 && index < combo->count());
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    // Moves one key at a time: from row 1 to row 3 takes two Downs. The step bound ends the loop
    // if the selection stops moving.
    for (int step = 0; list->currentIndex().row() != index && step < combo->count(); ++step)
        QTest::keyClick(list, list->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCoreApplication::processEvents();
}

} // namespace testenv
