// The one list of the driver's ODBC calls. It drives three things: the call-descriptor table
// (IFX_CALL rows, in this order), the exported names of both builds (IFX_ENTRY and IFX_EXPORT
// rows; build/gen_export_map.cpp prints the two linker version scripts from it) and the
// callback declarations. No include guard: each user defines the macros it needs, includes
// this file and undefines them.
//
// IFX_ENTRY(fn, WIDE)  an exported ODBC function "SQL<fn>"; WIDE 1: it has a wide twin
//                      "SQL<fn>W", which the Unicode build exports in its place; WIDE 0: both
//                      builds export "SQL<fn>".
// IFX_EXPORT(sym)      a non-ODBC export of both builds.
// IFX_CALL(id, name, kind, reset, format, callback)
//                      one CallDescriptor: call name without "SQL", handle kind (1 none,
//                      2 environment, 3 connection, 4 statement, 5 descriptor), whether the
//                      call clears the handle's diagnostics, trace format of the arguments
//                      after the handle (kind 1: of all arguments), implementation callback.
//                      A narrow call and its wide twin share the callback and the format.

#ifndef IFX_ENTRY
#define IFX_ENTRY(fn, wide)
#endif
#ifndef IFX_EXPORT
// The empty defaults let a user define only the macro for the rows it wants, and the others then
// vanish. All three are undefined at the end of the file, so a second include must define its
// macro again or it gets these empty forms.
#define IFX_EXPORT(sym)
#endif
#ifndef IFX_CALL
// The rows carry no commas or semicolons, so an expansion has to supply its own separators. The
// ids differ from row to row, but names and callbacks repeat: "AllocHandle" stands in four rows,
// and CbAllocConnect serves both AllocHandleDbc and AllocConnect. An expansion may therefore
// declare a callback, since repeated declarations are legal, but must not define something named
// after it.
#define IFX_CALL(id, name, kind, reset, format, callback)
#endif

// Five arguments, the same for the environment, connection and statement rows of Error and ErrorW.
// The newline inside splits the trace text over two lines. The handle is not among the arguments,
// because the formats of handle kinds 2 to 5 start after it.
#define IFX_FMT_ERROR "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX"
// Six arguments, shared by the eight GetDiagRec rows. SqlState, NativeErrorPtr, MessageText and
// TextLengthPtr are output buffers, so the format shows their addresses, not the diagnostic that
// the call finds. The conversions must keep the order and width of the arguments: one %d in the
// place of a %lX can spoil the values printed after it.
#define IFX_FMT_DIAGREC \
    "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX"
// Five arguments, shared by the eight GetDiagField rows. DiagInfoPtr may receive a number or a
// string depending on DiagIdentifier, so an address is the one form that fits every field.
#define IFX_FMT_DIAGFIELD \
    "RecNumber=%d, DiagIdentifier=%d, DiagInfoPtr=%lX, BufferLength=%d, StringLengthPtr=%lX"
// Three strings, each followed by its length. The strings are shown as addresses because ODBC text
// may come with a length and no terminator, and because ConnectW uses this same format for UTF-16
// text; %s would fit neither. It also keeps the password's characters out of the format: szPWD
// shows only where the text lies.
#define IFX_FMT_CONNECT "szDSN=%lX cbDSN=%d szUID=%lX cbUID=%d szPWD=%lX cbPWD=%d"
// Not a complete format: the DriverConnect rows put their own HWND conversion in front of it, and
// the compiler joins the adjacent literals. The leading blank belongs to the join, since without
// it the window handle would run into "szConnStrIn". Two strings follow, the input with its length
// and the output with its capacity and length pointer, and then the completion option.
#define IFX_FMT_DRIVERCONNECT_TAIL \
    " szConnStrIn=%lX cbConnStrIn=%d szConnStrOut=%lX cbConnStrOutMax=%d pcbConnStrOutMax=%lX fDriverCompletion=%u"
// Shared by Prepare and ExecDirect with their wide twins. The length is printed as a signed long,
// unlike the %d lengths of the connect and catalog calls, because ODBC declares statement text
// lengths as 32-bit integers and those others as 16-bit ones. Being signed, it shows SQL_NTS as
// -3.
#define IFX_FMT_SQLSTR "szSqlStr=%lX cbSqlStr=%ld"
// Four arguments, shared by the environment, connection and statement forms of the attribute
// getters, which have the same argument list. The last is the address that receives the length;
// the value itself is not known when only the arguments are shown.
#define IFX_FMT_GETATTR "fAttribute=%ld rgbValue=%lX cbValueMax=%ld pcbValue=%lX"
// The setter's counterpart has three arguments, as there is no length to return. In ODBC rgbValue
// may be an integer carried in a pointer or a real address, depending on the attribute, so it is
// printed as a bare number and must not be formatted as a string.
#define IFX_FMT_SETATTR "fAttribute=%ld rgbValue=%lX cbValue=%ld"
// Serves BindCol as well as GetData: both take a column, a C type, a buffer, its size and a length
// or indicator address. The type is signed because many ODBC C type codes are negative, for
// example SQL_C_SLONG, which is -16.
#define IFX_FMT_GETDATA "icol=%u fCType=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX"
// The three-part table name that starts most of the catalog calls. Rows with more arguments append
// a literal that begins with a blank, as Tables does with " szTableType=%lX cbTableType=%d", while
// PrimaryKeys and TablePrivileges use it alone. ForeignKeys needs two such names and
// SpecialColumns has an argument before the name, so each of them has a format of its own. The
// lengths are signed, so SQL_NTS shows as -3.
#define IFX_FMT_QON \
    "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d"
// The same six-argument pattern with procedure labels. Procedures uses it alone, and
// ProcedureColumns appends the column name and its length, again with a leading blank in the
// appended literal.
#define IFX_FMT_PROC "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX cbProcName=%d"
// Eight arguments, of which only icol and cbColNameMax are plain input values. The rest are the
// name buffer and five result addresses, so the trace shows where the description will be written
// and which results the application left out by passing null.
#define IFX_FMT_DESCRIBECOL \
    "icol=%u szColName=%lX cbColNameMax=%d pcbColName=%lX pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX"
// Shared by ColAttributes and ColAttribute, whose argument lists match although their callbacks
// differ. The addresses are padded with zeros to at least eight digits, so 0x1234 shows as
// 00001234; longer ones are printed in full and not cut.
#define IFX_FMT_COLATTRIBUTES "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX"
// Five arguments after the descriptor handle. Both numbers are signed: record 0 is the bookmark
// record in ODBC, and header fields ignore the record number. The buffer is shown as an address
// because the field decides whether a number, a pointer or a string is stored there.
#define IFX_FMT_GETDESCFIELD "iRecord=%d iField=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX"
// The getter's format without the final length address, so four arguments. As with attributes,
// rgbValue may hold the value itself instead of pointing to it, depending on the field.
#define IFX_FMT_SETDESCFIELD "iRecord=%d iField=%d rgbValue=%lX cbValue=%ld"
// Ten arguments, eight of them addresses, because the call returns a whole record piece by piece.
// The blank at the end of the first two literals keeps the labels apart once the literals are
// joined. SetDescRec does not use this format: it passes type, length, precision and scale by
// value, so its row spells out its own conversions.
#define IFX_FMT_GETDESCREC                                                                       \
    "iRecord=%d szName=%lX cbNameMax=%d pcbName=%lX pfType=%lX pfSubType=%lX pLength=%lX " \
    "pPrecision=%lX pScale=%lX pNullable=%lX"

// ---- handles, environments and connections
IFX_ENTRY(AllocEnv, 0)
IFX_CALL(AllocEnv, "AllocEnv", 1, 1, "phenv=%lX", CbAllocEnv)
IFX_ENTRY(AllocHandle, 0)
IFX_CALL(AllocHandleEnv, "AllocHandle", 1, 0, "handleType=1", CbAllocHandleEnv)
IFX_CALL(AllocHandleDbc, "AllocHandle", 2, 1, "handleType=2", CbAllocConnect)
IFX_CALL(AllocHandleStmt, "AllocHandle", 3, 1, "handleType=3", CbAllocStmt)
IFX_CALL(AllocHandleDesc, "AllocHandle", 3, 1, "handleType=4", CbAllocDesc)
IFX_ENTRY(AllocConnect, 0)
IFX_CALL(AllocConnect, "AllocConnect", 2, 1, "phdbc=%08lX", CbAllocConnect)
IFX_ENTRY(AllocStmt, 0)
IFX_CALL(AllocStmt, "AllocStmt", 3, 1, "phstmt=%lX", CbAllocStmt)
IFX_ENTRY(FreeEnv, 0)
IFX_CALL(FreeEnv, "FreeEnv", 2, 1, "", CbFreeEnv)
IFX_ENTRY(FreeHandle, 0)
IFX_CALL(FreeHandleEnv, "FreeHandle", 2, 1, "handleType=1", CbFreeEnv)
IFX_CALL(FreeHandleDbc, "FreeHandle", 3, 1, "handleType=2", CbFreeConnect)
IFX_CALL(FreeHandleStmt, "FreeHandle", 4, 1, "handleType=3", CbFreeHandleStmt)
IFX_CALL(FreeHandleDesc, "FreeHandle", 5, 1, "handleType=4", CbFreeHandleDesc)
IFX_ENTRY(FreeConnect, 0)
IFX_CALL(FreeConnect, "FreeConnect", 3, 1, "", CbFreeConnect)
IFX_ENTRY(FreeStmt, 0)
IFX_CALL(FreeStmt, "FreeStmt", 4, 1, "fOption=%u", CbFreeStmt)
IFX_ENTRY(SetEnvAttr, 0)
IFX_CALL(SetEnvAttr, "SetEnvAttr", 2, 1, IFX_FMT_SETATTR, CbSetEnvAttr)
IFX_ENTRY(GetEnvAttr, 0)
IFX_CALL(GetEnvAttr, "GetEnvAttr", 2, 1, IFX_FMT_GETATTR, CbGetEnvAttr)
IFX_ENTRY(Transact, 0)
IFX_ENTRY(EndTran, 0)
IFX_CALL(TransactEnv, "Transact", 2, 1, "fType=%u", CbTransactEnv)
IFX_CALL(TransactDbc, "Transact", 3, 1, "fType=%u", CbTransactDbc)
IFX_ENTRY(Connect, 1)
IFX_CALL(Connect, "Connect", 3, 1, IFX_FMT_CONNECT, CbConnect)
IFX_CALL(ConnectW, "ConnectW", 3, 1, IFX_FMT_CONNECT, CbConnect)
IFX_ENTRY(DriverConnect, 1)
IFX_CALL(DriverConnect, "DriverConnect", 3, 1, "HWND=%p" IFX_FMT_DRIVERCONNECT_TAIL, CbDriverConnect)
IFX_CALL(DriverConnectW, "DriverConnectW", 3, 1, "HWND=%x" IFX_FMT_DRIVERCONNECT_TAIL, CbDriverConnect)
IFX_ENTRY(Disconnect, 0)
IFX_CALL(Disconnect, "Disconnect", 3, 1, "", CbDisconnect)
IFX_ENTRY(SetConnectOption, 1)
IFX_CALL(SetConnectOption, "SetConnectOption", 3, 1, "fOption=%u vParam=%lu", CbSetConnectOption)
IFX_CALL(SetConnectOptionW, "SetConnectOptionW", 3, 1, "fOption=%u vParam=%lu", CbSetConnectOption)
IFX_ENTRY(GetConnectOption, 1)
IFX_CALL(GetConnectOption, "GetConnectOption", 3, 1, "fOption=%u pvParam=%lX", CbGetConnectOption)
IFX_CALL(GetConnectOptionW, "GetConnectOptionW", 3, 1, "fOption=%u pvParam=%lX", CbGetConnectOption)
IFX_ENTRY(SetConnectAttr, 1)
IFX_CALL(SetConnectAttr, "SetConnectAttr", 3, 1, IFX_FMT_SETATTR, CbSetConnectAttr)
IFX_CALL(SetConnectAttrW, "SetConnectAttrW", 3, 1, IFX_FMT_SETATTR, CbSetConnectAttr)
IFX_ENTRY(GetConnectAttr, 1)
IFX_CALL(GetConnectAttr, "GetConnectAttr", 3, 1, IFX_FMT_GETATTR, CbGetConnectAttr)
IFX_CALL(GetConnectAttrW, "GetConnectAttrW", 3, 1, IFX_FMT_GETATTR, CbGetConnectAttr)
IFX_ENTRY(GetFunctions, 0)
IFX_CALL(GetFunctions, "GetFunctions", 3, 1, "fFunction=%u pfExists=%lX", CbGetFunctions)
IFX_ENTRY(GetInfo, 1)
IFX_CALL(GetInfo, "GetInfo", 3, 1, "fInfoType=%u rgbInfoValue=%lX cbInfoValueMax=%d pcbInfoValue=%lX", CbGetInfo)
IFX_CALL(GetInfoW, "GetInfoW", 3, 1, "fInfoType=%u rgbInfoValue=%lX cbInfoValueMax=%d pcbInfoValue=%lX", CbGetInfo)
IFX_ENTRY(NativeSql, 1)
IFX_CALL(NativeSql, "NativeSql", 3, 1,
         "szSqlStrIn=%lX cbSqlStrIn=%ld szSqlStr=%lX cbSqlStrMax=%ld pcbSqlStr=%lX", CbNativeSql)
IFX_CALL(NativeSqlW, "NativeSqlW", 3, 1,
         "szSqlStrIn=%lX cbSqlStrIn=%ld szSqlStr=%lX cbSqlStrMax=%ld pcbSqlStr=%lX", CbNativeSql)

// ---- diagnostics (they never clear what they read)
IFX_ENTRY(Error, 1)
IFX_CALL(ErrorEnv, "Error", 2, 0, IFX_FMT_ERROR, CbErrorEnv)
IFX_CALL(ErrorWEnv, "ErrorW", 2, 0, IFX_FMT_ERROR, CbErrorEnv)
IFX_CALL(ErrorDbc, "Error", 3, 0, IFX_FMT_ERROR, CbErrorDbc)
IFX_CALL(ErrorWDbc, "ErrorW", 3, 0, IFX_FMT_ERROR, CbErrorDbc)
IFX_CALL(ErrorStmt, "Error", 4, 0, IFX_FMT_ERROR, CbErrorStmt)
IFX_CALL(ErrorWStmt, "ErrorW", 4, 0, IFX_FMT_ERROR, CbErrorStmt)
IFX_ENTRY(GetDiagField, 1)
IFX_CALL(GetDiagFieldEnv, "GetDiagField", 2, 0, IFX_FMT_DIAGFIELD, CbGetDiagFieldEnv)
IFX_CALL(GetDiagFieldWEnv, "GetDiagFieldW", 2, 0, IFX_FMT_DIAGFIELD, CbGetDiagFieldEnv)
IFX_CALL(GetDiagFieldDbc, "GetDiagField", 3, 0, IFX_FMT_DIAGFIELD, CbGetDiagFieldDbc)
IFX_CALL(GetDiagFieldWDbc, "GetDiagFieldW", 3, 0, IFX_FMT_DIAGFIELD, CbGetDiagFieldDbc)
IFX_CALL(GetDiagFieldStmt, "GetDiagField", 4, 0, IFX_FMT_DIAGFIELD, CbGetDiagFieldStmt)
IFX_CALL(GetDiagFieldWStmt, "GetDiagFieldW", 4, 0, IFX_FMT_DIAGFIELD, CbGetDiagFieldStmt)
IFX_CALL(GetDiagFieldDesc, "GetDiagField", 5, 0, IFX_FMT_DIAGFIELD, CbGetDiagFieldDesc)
IFX_CALL(GetDiagFieldWDesc, "GetDiagFieldW", 5, 0, IFX_FMT_DIAGFIELD, CbGetDiagFieldDesc)
IFX_ENTRY(GetDiagRec, 1)
IFX_CALL(GetDiagRecEnv, "GetDiagRec", 2, 0, IFX_FMT_DIAGREC, CbGetDiagRecEnv)
IFX_CALL(GetDiagRecWEnv, "GetDiagRecW", 2, 0, IFX_FMT_DIAGREC, CbGetDiagRecEnv)
IFX_CALL(GetDiagRecDbc, "GetDiagRec", 3, 0, IFX_FMT_DIAGREC, CbGetDiagRecDbc)
IFX_CALL(GetDiagRecWDbc, "GetDiagRecW", 3, 0, IFX_FMT_DIAGREC, CbGetDiagRecDbc)
IFX_CALL(GetDiagRecStmt, "GetDiagRec", 4, 0, IFX_FMT_DIAGREC, CbGetDiagRecStmt)
IFX_CALL(GetDiagRecWStmt, "GetDiagRecW", 4, 0, IFX_FMT_DIAGREC, CbGetDiagRecStmt)
IFX_CALL(GetDiagRecDesc, "GetDiagRec", 5, 0, IFX_FMT_DIAGREC, CbGetDiagRecDesc)
IFX_CALL(GetDiagRecWDesc, "GetDiagRecW", 5, 0, IFX_FMT_DIAGREC, CbGetDiagRecDesc)

// ---- statements
IFX_ENTRY(CloseCursor, 0)
IFX_CALL(CloseCursor, "CloseCursor", 4, 1, "", CbCloseCursor)
IFX_ENTRY(Prepare, 1)
IFX_CALL(Prepare, "Prepare", 4, 1, IFX_FMT_SQLSTR, CbPrepare)
IFX_CALL(PrepareW, "PrepareW", 4, 1, IFX_FMT_SQLSTR, CbPrepare)
IFX_ENTRY(ExecDirect, 1)
IFX_CALL(ExecDirect, "ExecDirect", 4, 1, IFX_FMT_SQLSTR, CbExecDirect)
IFX_CALL(ExecDirectW, "ExecDirectW", 4, 1, IFX_FMT_SQLSTR, CbExecDirect)
IFX_ENTRY(Execute, 0)
IFX_CALL(Execute, "Execute", 4, 1, "", CbExecute)
IFX_ENTRY(NumParams, 0)
IFX_CALL(NumParams, "NumParams", 4, 1, "pcpar=%lX", CbNumParams)
IFX_ENTRY(NumResultCols, 0)
IFX_CALL(NumResultCols, "NumResultCols", 4, 1, "pccol=%lX", CbNumResultCols)
IFX_ENTRY(DescribeCol, 1)
IFX_CALL(DescribeCol, "DescribeCol", 4, 1, IFX_FMT_DESCRIBECOL, CbDescribeCol)
IFX_CALL(DescribeColW, "DescribeColW", 4, 1, IFX_FMT_DESCRIBECOL, CbDescribeCol)
// SQLColAttributes and SQLColAttributesW are exported by neither build: the Driver Manager
// maps an ODBC 2 application's SQLColAttributes onto SQLColAttribute.
IFX_CALL(ColAttributes, "ColAttributes", 4, 1, IFX_FMT_COLATTRIBUTES, CbColAttributes)
IFX_CALL(ColAttributesW, "ColAttributesW", 4, 1, IFX_FMT_COLATTRIBUTES, CbColAttributes)
IFX_ENTRY(ColAttribute, 1)
IFX_CALL(ColAttribute, "ColAttribute", 4, 1, IFX_FMT_COLATTRIBUTES, CbColAttribute)
IFX_CALL(ColAttributeW, "ColAttributeW", 4, 1, IFX_FMT_COLATTRIBUTES, CbColAttribute)
IFX_ENTRY(DescribeParam, 0)
IFX_CALL(DescribeParam, "DescribeParam", 4, 1, "ipar=%u pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX",
         CbDescribeParam)
IFX_ENTRY(BindCol, 0)
IFX_CALL(BindCol, "BindCol", 4, 1, IFX_FMT_GETDATA, CbBindCol)
IFX_ENTRY(BindParameter, 0)
IFX_CALL(BindParameter, "BindParameter", 4, 1,
         "ipar=%u fParamType=%d fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX cbValueMax=%ld "
         "pcbValue=%lX",
         CbBindParameter)
IFX_ENTRY(SetParam, 0)
IFX_CALL(SetParam, "SetParam", 4, 1,
         "ipar=%u fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX pcbValue=%lX", CbSetParam)
IFX_ENTRY(ParamOptions, 0)
IFX_CALL(ParamOptions, "ParamOptions", 4, 1, "crow=%lu pirow=%lX", CbParamOptions)
IFX_ENTRY(ParamData, 0)
IFX_CALL(ParamData, "ParamData", 4, 1, "prgbValue=%lX", CbParamData)
IFX_ENTRY(PutData, 0)
IFX_CALL(PutData, "PutData", 4, 1, "rgbValue=%lX cbValue=%ld", CbPutData)
IFX_ENTRY(Fetch, 0)
IFX_CALL(Fetch, "Fetch", 4, 1, "", CbFetch)
IFX_ENTRY(FetchScroll, 0)
IFX_CALL(FetchScroll, "FetchScroll", 4, 1, "fFetchOrientation=%d FetchOffset=%ld", CbFetchScroll)
IFX_ENTRY(ExtendedFetch, 0)
IFX_CALL(ExtendedFetch, "ExtendedFetch", 4, 1, "fFetchType=%u irow=%ld pcrow=%lX rgfRowStatus=%lX", CbExtendedFetch)
IFX_ENTRY(GetData, 0)
IFX_CALL(GetData, "GetData", 4, 1, IFX_FMT_GETDATA, CbGetData)
IFX_ENTRY(SetPos, 0)
IFX_CALL(SetPos, "SetPos", 4, 1, "irow=%lu fOption=%u fLock=%u", CbSetPos)
IFX_ENTRY(BulkOperations, 0)
IFX_CALL(BulkOperations, "BulkOperations", 4, 1, "Operation=%d", CbBulkOperations)
IFX_ENTRY(MoreResults, 0)
IFX_CALL(MoreResults, "MoreResults", 4, 1, "", CbMoreResults)
IFX_ENTRY(RowCount, 0)
IFX_CALL(RowCount, "RowCount", 4, 1, "pcrow=%lX", CbRowCount)
IFX_ENTRY(GetCursorName, 1)
IFX_CALL(GetCursorName, "GetCursorName", 4, 1, "szCursor=%lX cbCursorMax=%d pcbCursor=%lX", CbGetCursorName)
IFX_CALL(GetCursorNameW, "GetCursorNameW", 4, 1, "szCursor=%lX cbCursorMax=%d pcbCursor=%lX", CbGetCursorName)
IFX_ENTRY(SetCursorName, 1)
IFX_CALL(SetCursorName, "SetCursorName", 4, 1, "szCursor=%lX cbCursor=%d", CbSetCursorName)
IFX_CALL(SetCursorNameW, "SetCursorNameW", 4, 1, "szCursor=%lX cbCursor=%d", CbSetCursorName)
IFX_ENTRY(SetStmtOption, 0)
IFX_CALL(SetStmtOption, "SetStmtOption", 4, 1, "fOption=%u vParam=%08lX", CbSetStmtOption)
IFX_ENTRY(GetStmtOption, 0)
IFX_CALL(GetStmtOption, "GetStmtOption", 4, 1, "fOption=%u pvParam=%lX", CbGetStmtOption)
IFX_ENTRY(SetStmtAttr, 1)
IFX_CALL(SetStmtAttr, "SetStmtAttr", 4, 1, IFX_FMT_SETATTR, CbSetStmtAttr)
IFX_CALL(SetStmtAttrW, "SetStmtAttrW", 4, 1, IFX_FMT_SETATTR, CbSetStmtAttr)
IFX_ENTRY(GetStmtAttr, 1)
IFX_CALL(GetStmtAttr, "GetStmtAttr", 4, 1, IFX_FMT_GETATTR, CbGetStmtAttr)
IFX_CALL(GetStmtAttrW, "GetStmtAttrW", 4, 1, IFX_FMT_GETATTR, CbGetStmtAttr)
IFX_ENTRY(GetTypeInfo, 1)
IFX_CALL(GetTypeInfo, "GetTypeInfo", 4, 1, "fSqlType=%d", CbGetTypeInfo)
IFX_CALL(GetTypeInfoW, "GetTypeInfoW", 4, 1, "fSqlType=%d", CbGetTypeInfo)
IFX_ENTRY(Cancel, 0)

// ---- catalog functions
IFX_ENTRY(Tables, 1)
IFX_CALL(Tables, "Tables", 4, 1, IFX_FMT_QON " szTableType=%lX cbTableType=%d", CbTables)
IFX_CALL(TablesW, "TablesW", 4, 1, IFX_FMT_QON " szTableType=%lX cbTableType=%d", CbTables)
IFX_ENTRY(Columns, 1)
IFX_CALL(Columns, "Columns", 4, 1, IFX_FMT_QON " szColumnName=%lX cbColumnName=%d", CbColumns)
IFX_CALL(ColumnsW, "ColumnsW", 4, 1, IFX_FMT_QON " szColumnName=%lX cbColumnName=%d", CbColumns)
IFX_ENTRY(ColumnPrivileges, 1)
IFX_CALL(ColumnPrivileges, "ColumnPrivileges", 4, 1, IFX_FMT_QON " szColumnName=%lX cbColumnName=%d",
         CbColumnPrivileges)
IFX_CALL(ColumnPrivilegesW, "ColumnPrivilegesW", 4, 1, IFX_FMT_QON " szColumnName=%lX cbColumnName=%d",
         CbColumnPrivileges)
IFX_ENTRY(TablePrivileges, 1)
IFX_CALL(TablePrivileges, "TablePrivileges", 4, 1, IFX_FMT_QON, CbTablePrivileges)
IFX_CALL(TablePrivilegesW, "TablePrivilegesW", 4, 1, IFX_FMT_QON, CbTablePrivileges)
IFX_ENTRY(PrimaryKeys, 1)
IFX_CALL(PrimaryKeys, "PrimaryKeys", 4, 1, IFX_FMT_QON, CbPrimaryKeys)
IFX_CALL(PrimaryKeysW, "PrimaryKeysW", 4, 1, IFX_FMT_QON, CbPrimaryKeys)
IFX_ENTRY(ForeignKeys, 1)
#define IFX_FMT_FOREIGNKEYS                                                                         \
    "szPkTableQualifier=%lX cbPkTableQualifier=%d szPkTableOwner=%lX cbPkTableOwner=%d "           \
    "szPkTableName=%lX cbPkTableName=%d szFkTableQualifier=%lX cbFkTableQualifier=%d "              \
    "szFkTableOwner=%lX cbFkTableOwner=%d szFkTableName=%lX cbFkTableName=%d"
IFX_CALL(ForeignKeys, "ForeignKeys", 4, 1, IFX_FMT_FOREIGNKEYS, CbForeignKeys)
IFX_CALL(ForeignKeysW, "ForeignKeysW", 4, 1, IFX_FMT_FOREIGNKEYS, CbForeignKeys)
IFX_ENTRY(Procedures, 1)
IFX_CALL(Procedures, "Procedures", 4, 1, IFX_FMT_PROC, CbProcedures)
IFX_CALL(ProceduresW, "ProceduresW", 4, 1, IFX_FMT_PROC, CbProcedures)
IFX_ENTRY(ProcedureColumns, 1)
IFX_CALL(ProcedureColumns, "ProcedureColumns", 4, 1, IFX_FMT_PROC " szColumnName=%lX cbColumnName=%d",
         CbProcedureColumns)
IFX_CALL(ProcedureColumnsW, "ProcedureColumnsW", 4, 1, IFX_FMT_PROC " szColumnName=%lX cbColumnName=%d",
         CbProcedureColumns)
IFX_ENTRY(SpecialColumns, 1)
#define IFX_FMT_SPECIALCOLUMNS                                                                      \
    "fColType=%u szTableQual=%lX cbTableQual=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX " \
    "cbTableName=%d fScope=%u fNullable==%u"
IFX_CALL(SpecialColumns, "SpecialColumns", 4, 1, IFX_FMT_SPECIALCOLUMNS, CbSpecialColumns)
IFX_CALL(SpecialColumnsW, "SpecialColumnsW", 4, 1, IFX_FMT_SPECIALCOLUMNS, CbSpecialColumns)
IFX_ENTRY(Statistics, 1)
IFX_CALL(Statistics, "Statistics", 4, 1, IFX_FMT_QON " fUnique=%u fAccuracy=%u", CbStatistics)
IFX_CALL(StatisticsW, "StatisticsW", 4, 1, IFX_FMT_QON " fUnique=%u fAccuracy=%u", CbStatistics)

// ---- descriptors
IFX_ENTRY(GetDescField, 1)
IFX_CALL(GetDescField, "GetDescField", 5, 1, IFX_FMT_GETDESCFIELD, CbGetDescField)
IFX_CALL(GetDescFieldW, "GetDescFieldW", 5, 1, IFX_FMT_GETDESCFIELD, CbGetDescField)
IFX_ENTRY(SetDescField, 1)
IFX_CALL(SetDescField, "SetDescField", 5, 1, IFX_FMT_SETDESCFIELD, CbSetDescField)
IFX_CALL(SetDescFieldW, "SetDescFieldW", 5, 1, IFX_FMT_SETDESCFIELD, CbSetDescField)
IFX_ENTRY(GetDescRec, 1)
IFX_CALL(GetDescRec, "GetDescRec", 5, 1, IFX_FMT_GETDESCREC, CbGetDescRec)
IFX_CALL(GetDescRecW, "GetDescRecW", 5, 1, IFX_FMT_GETDESCREC, CbGetDescRec)
IFX_ENTRY(SetDescRec, 0)
IFX_CALL(SetDescRec, "SetDescRec", 5, 1,
         "iRecord=%d fType=%d fSubType=%d cbLength=%ld iPrecision=%d iScale=%d rgbValue=%lX pcbValue=%lX "
         "pIndicator=%lX",
         CbSetDescRec)
IFX_ENTRY(CopyDesc, 0)
IFX_CALL(CopyDesc, "CopyDesc", 5, 1, "hdescTarget=%lX", CbCopyDesc)

// ---- library entry, exit and set-up
IFX_EXPORT(LibMain)
IFX_EXPORT(WEP)
IFX_EXPORT(GetSetupDatabase)
IFX_EXPORT(GetSetupRegistry)

// ---- the XA resource manager
IFX_EXPORT(zel_xa_switch)
IFX_EXPORT(GetXaSwitch)
IFX_EXPORT(SQLGetXaEnv)
IFX_EXPORT(SQLGetXaConnect)

#undef IFX_FMT_ERROR
#undef IFX_FMT_DIAGREC
#undef IFX_FMT_DIAGFIELD
#undef IFX_FMT_CONNECT
#undef IFX_FMT_DRIVERCONNECT_TAIL
#undef IFX_FMT_SQLSTR
#undef IFX_FMT_GETATTR
#undef IFX_FMT_SETATTR
#undef IFX_FMT_GETDATA
#undef IFX_FMT_QON
#undef IFX_FMT_PROC
#undef IFX_FMT_DESCRIBECOL
#undef IFX_FMT_COLATTRIBUTES
#undef IFX_FMT_GETDESCFIELD
#undef IFX_FMT_SETDESCFIELD
#undef IFX_FMT_GETDESCREC
#undef IFX_FMT_FOREIGNKEYS
#undef IFX_FMT_SPECIALCOLUMNS
#undef IFX_ENTRY
#undef IFX_EXPORT
#undef IFX_CALL
