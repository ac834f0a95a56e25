// Generated file: do not edit by hand.
// A one-off script transcribed the agent's 23 type-information rows (type name, SQL type,
// column size, literal prefix and suffix, create parameters and the numeric cells) into the
// table below; kNull marks a NULL cell, and LOCAL_TYPE_NAME and INTERVAL_PRECISION are NULL
// in every row.
#include "drv_inf/agent_typeinfo.h"

namespace ifx::agent {

const TypeInfoRow kTypeInfoRows[kTypeInfoRowCount] = {
    /*  0 */ {"CHAR", 1, 32767, "'", "'", "maxlength", 1, 1, 3, kNull, 0, 0, 0, 0, 1, kNull, kNull},
    /*  1 */ {"VARCHAR", 12, 255, "'", "'", "maxlength", 1, 1, 3, kNull, 0, 0, 0, 0, 12, kNull, kNull},
    /*  2 */ {"TEXT", -1, 2147483640, "'", "'", nullptr, 1, 1, 0, kNull, 0, 0, 0, 0, -1, kNull, kNull},
    /*  3 */ {"SMALLINT", 5, 5, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 5, kNull, 10},
    /*  4 */ {"INTEGER", 4, 10, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 4, kNull, 10},
    /*  5 */ {"SERIAL", 4, 10, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 1, 0, 0, 4, kNull, 10},
    /*  6 */ {"MONEY", 3, 32, nullptr, nullptr, nullptr, 1, 0, 2, 0, 1, 0, 0, 32, 3, kNull, 10},
    /*  7 */ {"DECIMAL", 3, 32, nullptr, nullptr, "precision,scale", 1, 0, 2, 0, 0, 0, 0, 32, 3, kNull, 10},
    /*  8 */ {"DECIMAL", 2, 32, nullptr, nullptr, "precision,scale", 1, 0, 2, 0, 0, 0, 0, 32, 2, kNull, 10},
    /*  9 */ {"SMALLFLOAT", 7, 7, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 7, kNull, 10},
    /* 10 */ {"FLOAT", 8, 15, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 8, kNull, 10},
    /* 11 */ {"FLOAT", 6, 15, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 6, kNull, 10},
    /* 12 */ {"BYTE", -4, 2147483640, nullptr, nullptr, nullptr, 1, 0, 0, 0, 0, 0, 0, 0, -4, kNull, kNull},
    /* 13 */ {"DATE", 91, 10, nullptr, nullptr, nullptr, 1, 0, 3, 0, 0, 0, 0, 0, 9, 91, kNull},
    /* 14 */ {"DATE", 9, 10, nullptr, nullptr, nullptr, 1, 0, 3, 0, 0, 0, 0, 0, 9, 91, kNull},
    /* 15 */ {"DATETIME HOUR TO SECOND", 92, 8, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 9, 92, kNull},
    /* 16 */ {"DATETIME HOUR TO SECOND", 10, 8, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 0, 9, 92, kNull},
    /* 17 */ {"DATETIME YEAR TO FRACTION(5)", 93, 25, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 5, 9, 93, kNull},
    /* 18 */ {"DATETIME YEAR TO FRACTION(5)", 11, 25, nullptr, nullptr, nullptr, 1, 0, 2, 0, 0, 0, 0, 5, 9, 93, kNull},
    /* 19 */ {"NCHAR", -8, 32767, "'", "'", "maxlength", 1, 1, 3, kNull, 0, 0, 0, 0, -8, kNull, kNull},
    /* 20 */ {"NVARCHAR", -9, 255, "'", "'", "maxlength", 1, 1, 3, kNull, 0, 0, 0, 0, -9, kNull, kNull},
    /* 21 */ {"TEXT", -10, 2147483640, "'", "'", nullptr, 1, 1, 0, kNull, 0, 0, 0, 0, -10, kNull, kNull},
    /* 22 */ {"LVARCHAR", 12, 2147483647, "'", "'", nullptr, 1, 1, 3, kNull, 0, 0, 0, 0, -9, kNull, kNull},
};

}  // namespace ifx::agent
