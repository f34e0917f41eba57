// The numeric entry field for whole numbers.
#pragma once

#include "widgets/CWKIntValidator.h"
#include "widgets/CWKNumericLineEdit.h"

// Names itself as Edit, which gives whole-number edits their own rotary and wheel switches.
class CWKLineEditInt : public CWKRangedLineEdit<CWKLineEditInt, CWKIntValidator> {
    Q_OBJECT
public:
    explicit CWKLineEditInt(QWidget* parent = nullptr);
    ~CWKLineEditInt() override;

    QSize sizeHint() const override;

signals:
    void valueChanged();

public slots:
    // Setting the present range again has no effect, so callers may repeat it freely.
    void vSetRange(int bottom, int top);
    void vReturnPressed();
    void vValidateText(QString& text);

protected:
    // Parameters of int or unsigned int values.
    bool bShowsValueType(Murn::ValueType type) const override;
    // Drops the fraction of the value.
    QString qstrValueText(double value) const override;
    QString qstrTextAtPosition(double position) const override;
    QString qstrTextAfterWheelStep(int direction) const override;
    // Lets the base class, which has no signal, emit this class's one.
    void vEmitValueChanged() override { emit valueChanged(); }
};
