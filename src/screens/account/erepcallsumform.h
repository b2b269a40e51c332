#pragma once
#include "screens/account/erepform.h"

namespace hbs::ui {

// "Call Summary Email Report Setup".
class TeRepCallSumForm : public TeRepForm {
    Q_OBJECT
public:
    explicit TeRepCallSumForm(QWidget* parent = nullptr);
    void loadCallSummaryReport() { loadReport(); }
    bool saveCallSummaryReport() { return saveReport(); }
};

}  // namespace hbs::ui
