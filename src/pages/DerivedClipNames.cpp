#include "DerivedClipNames.h"

#include "velmor.h"

QString qstrDerivedClipName(const QString& kind, int number, const QString& inputName)
{
    QString name = kind;
    if (number > 1)
        name += QString::number(number);
    name += QLatin1Char('_') + inputName;
    if (!inputName.isEmpty() && inputName.back().isDigit())
        name += QLatin1Char('_');
    return name;
}

DerivedClipChoice stctChooseDerivedClip(CW_Instance project, const QString& kind, const QString& inputName,
    const std::function<bool(CW_CLIP_ID)>& mayReuse)
{
    // Every clip can refuse at most one number, so a free name comes within their count.
    for (int number = 1;; ++number) {
        const QString name = qstrDerivedClipName(kind, number, inputName);
        const CW_CLIP_ID clip = eGetClipID(project, name);
        if (clip == 0 || mayReuse(clip))
            return {name, clip};
    }
}
