/*
 * Answers questions about a fixed set of products from one constant table, looked up by product
 * id. The getters take the id as an argument and give the matching text, or "INVALID PRODUCT" for
 * an id the table lacks. The current product is kept apart as a mutex-guarded string, which no
 * lookup reads: a caller passes it in itself.
 */
#include "Vosk.h"
#include "velmor.h"

#include <QMutex>
#include <QSysInfo>

namespace {

// Rows fill these fields by position and all share one type, so a changed order here still
// compiles but mixes up the answers.
struct ProductRecord {
    const char* id;
    const char* name;
    const char* version;
    const char* longVersion;
    const char* extension;
    const char* registryName;
    const char* docDir;
    const char* buildNumber;
    const char* renderFunction;
    const char* colour;
    const char* features;
    // Product ids separated by spaces, the row's own id first.
    const char* loadable;
};

const ProductRecord kProducts[] = {
    {"plintra", "Plintra", "2.0", "Plintra 2.0.1 (build 4127)", ".pln", "Plintra", "/docs/", "4127", "Track",
     "103 141 178", "layer_controls_onleft", "plintra"},
    {"plintra4ae", "Plintra 4AE", "2.0", "Plintra 4AE 2.0.1 (build 4127)", ".pla", "Plintra4AE", "/docs/", "4127",
     "Track", "154 107 208", "layer_controls_onleft", "plintra4ae plintra"},
    {"plintrapro", "Plintra Pro", "2.0", "Plintra Pro 2.0.1 (build 4127)", ".plp", "PlintraPro", "/docs/", "4127",
     "Render", "224 160 64", "layer_controls_onleft histogram_controls_onleft", "plintrapro plintra plintra4ae"},
    {"tarnix", "Tarnix", "1.2", "Tarnix 1.2.0 (build 4127)", ".tnx", "Tarnix", "/docs/", "4127", "Render",
     "96 176 112", "layer_properties_onleft", "tarnix"},
};

// The match is exact and case-sensitive: "tarnix" is found, "Tarnix" gives null.
const ProductRecord* pFind(const QString& product)
{
    for (const ProductRecord& record : kProducts) {
        if (product == QLatin1String(record.id))
            return &record;
    }
    return nullptr;
}

// The member pointer picks the column, so one lookup serves every plain getter: "tarnix" with the
// extension field gives ".tnx".
QString qstrField(const QString& product, const char* ProductRecord::*field)
{
    const ProductRecord* record = pFind(product);
    return record ? QString::fromUtf8(record->*field) : QStringLiteral("INVALID PRODUCT");
}

QMutex g_productMutex;
QString g_qstrProduct;

} // namespace

// The id is stored unchecked; an unknown one shows only when a getter is asked about it.
void vSetProduct(const QString& product)
{
    QMutexLocker lock(&g_productMutex);
    g_qstrProduct = product;
}

QString qstrGetProduct()
{
    // The lock is held until the returned copy is made.
    QMutexLocker lock(&g_productMutex);
    return g_qstrProduct;
}

QString qstrGetProductName(const QString& p) { return qstrField(p, &ProductRecord::name); }
QString qstrGetProductVersion(const QString& p) { return qstrField(p, &ProductRecord::version); }
QString qstrGetLongProductVersion(const QString& p) { return qstrField(p, &ProductRecord::longVersion); }
QString qstrGetFileExtension(const QString& p) { return qstrField(p, &ProductRecord::extension); }
QString qstrGetRegistryProductName(const QString& p) { return qstrField(p, &ProductRecord::registryName); }
QString qstrGetProductDocDir(const QString& p) { return qstrField(p, &ProductRecord::docDir); }
QString qstrGetProductBuildNumber(const QString& p) { return qstrField(p, &ProductRecord::buildNumber); }
QString qstrGetRenderFunctionName(const QString& p) { return qstrField(p, &ProductRecord::renderFunction); }
QString qstrGetProductColor(const QString& p) { return qstrField(p, &ProductRecord::colour); }
QString qstrGetFeatures(const QString& p) { return qstrField(p, &ProductRecord::features); }
QString qstrGetLoadableProjects(const QString& p) { return qstrField(p, &ProductRecord::loadable); }
QString qstrGetUpdateProductName(const QString& p) { return qstrField(p, &ProductRecord::name); }

// The argument only has to be a known id; the answer is then the same for each, in table order:
// "plintra plintra4ae plintrapro tarnix".
QString qstrGetProductList(const QString& p)
{
    if (!pFind(p))
        return QStringLiteral("INVALID PRODUCT");
    QStringList ids;
    for (const ProductRecord& record : kProducts)
        ids << QString::fromUtf8(record.id);
    return ids.join(QLatin1Char(' '));
}

QString qstrGetTargetOS(const QString& p)
{
    if (!pFind(p))
        return QStringLiteral("INVALID PRODUCT");
    // Read from the running system, not the table, for example "linux-x86_64".
    return QSysInfo::kernelType() + QLatin1Char('-') + QSysInfo::currentCpuArchitecture();
}
