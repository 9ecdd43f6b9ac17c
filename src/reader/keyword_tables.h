// The reader's three keyword tables, in their listed order: file management
// statements, case control command abbreviations with rule codes, bulk names.
#pragma once

#include <cstdint>

namespace vrx::reader {

// File management statements (compared on up to 8 characters).
inline constexpr const char* kFileManagementStatements[] = {
    "ACQUIRE", "ASSIGN", "DBCLEAN", "DBDIR", "DBFIX", "DBLOCATE", "DBLOAD", "DBUNLOAD",
    "DBUPDATE", "ENDJOB", "EXPAND", "INIT", "PROJECT", "RESTART", "SECURITY", "DBSETDEL",
    "DBDICT", "CONNECT", "DBALLOC", "DEFINE", "CORVANE", "KELP", "DEASSIGN",
};
// The number of file management statements; it has to equal the number of strings in the array
// above, so adding or removing a statement means changing both.
inline constexpr int kFileManagementCount = 23;
// The element count is the array's size divided by the size of its first pointer. If the array and
// kFileManagementCount ever differ, the build stops here, so code that loops up to the constant
// cannot run past the table or miss entries.
static_assert(sizeof kFileManagementStatements / sizeof *kFileManagementStatements ==
              kFileManagementCount);

// Case control commands: the first four characters of the command word
// (blank-padded) and what else the line must show to count as that command:
// 1 nothing; 2 "=" or "(" after the word, or nothing after it; 3 as 2, or
// an "=" anywhere after the word.
struct CaseControlRow {
  // Four characters in every row. Command words shorter than four are padded with blanks, as in
  // "PEN ", "BC  " or "SET ". A three-letter word like SET therefore matches "SET " only after it
  // is blank-padded to four, while SETS matches its own row.
  const char* abbreviation;
  // Holds only 1, 2 or 3. For example, "SET 5 = 1 THRU 10" fails rule 2 because "5", not "=" or
  // "(", follows the word SET. Rule 3, which SET carries, still accepts it because an "=" appears
  // later on the line. "TITLE = RUN" passes rule 2 through the "=" right after the word, and a
  // bare "TITLE" passes because nothing follows it.
  int32_t rule;
};
// The rows are grouped by rule code in the source: all code 1 rows, then code 2, then code 3. The
// code column is what gives each abbreviation its rule. A new command must be added with a
// four-character abbreviation and one of the three codes.
inline constexpr CaseControlRow kCaseControlCommands[] = {
    // Rule code 1.
    {"AUXC", 1}, {"DLOA", 1}, {"LOAD", 1}, {"MAST", 1}, {"OUTP", 1}, {"PAGE", 1}, {"PARA", 1},
    {"PLOT", 1}, {"SETS", 1}, {"SKIP", 1}, {"SUBC", 1}, {"SURF", 1}, {"VIEW", 1}, {"VOLU", 1},
    {"AXES", 1}, {"CAME", 1}, {"CONT", 1}, {"CSCA", 1}, {"DIST", 1}, {"FIND", 1}, {"MAXI", 1},
    {"OCUL", 1}, {"ORIG", 1}, {"ORTH", 1}, {"PERS", 1}, {"STER", 1}, {"PAPE", 1}, {"PEN ", 1},
    {"PROJ", 1}, {"PTIT", 1}, {"SCAL", 1}, {"SEPL", 1}, {"SEUP", 1}, {"VANT", 1}, {"ALLE", 1},
    {"BALL", 1}, {"BLEF", 1}, {"BRIG", 1}, {"CLEA", 1}, {"CURV", 1}, {"DENS", 1}, {"LEFT", 1},
    {"LONG", 1}, {"LOWE", 1}, {"PENS", 1}, {"RIGH", 1}, {"TALL", 1}, {"TCUR", 1}, {"TLEF", 1},
    {"TRIG", 1}, {"UPPE", 1}, {"XAXI", 1}, {"XBAX", 1}, {"XBGR", 1}, {"XDIV", 1}, {"XGRI", 1},
    {"XINT", 1}, {"XLOG", 1}, {"XMAX", 1}, {"XMIN", 1}, {"XPAP", 1}, {"XTIT", 1}, {"XTGR", 1},
    {"XYPA", 1}, {"XYPE", 1}, {"XYPL", 1}, {"XYPR", 1}, {"XPYU", 1}, {"XVAL", 1}, {"YAXI", 1},
    {"YBDI", 1}, {"YBIN", 1}, {"YBGR", 1}, {"YBLO", 1}, {"MBMA", 1}, {"YBMI", 1}, {"YBTI", 1},
    {"YBVA", 1}, {"YDIV", 1}, {"YING", 1}, {"YGRI", 1}, {"YLOG", 1}, {"YMAX", 1}, {"YMIN", 1},
    {"YPAP", 1}, {"YTAX", 1}, {"YTDI", 1}, {"YTGR", 1}, {"YTIN", 1}, {"YTIT", 1}, {"YTLO", 1},
    {"YTMA", 1}, {"YTMI", 1}, {"YTTI", 1}, {"YTVA", 1}, {"YVAL", 1}, {"POST", 1}, {"EXPO", 1},
    {"BSQU", 1},
    // Rule code 2.
    {"ACCE", 2}, {"ADAC", 2}, {"ADAP", 2}, {"AERO", 2}, {"ANAL", 2}, {"APRE", 2}, {"AUXM", 2},
    {"AXIS", 2}, {"B2GG", 2}, {"B2PP", 2}, {"BC  ", 2}, {"BOUT", 2}, {"CLOA", 2}, {"CMET", 2},
    {"DATA", 2}, {"DEFO", 2}, {"DESG", 2}, {"DESO", 2}, {"DESS", 2}, {"DISP", 2}, {"DSAP", 2},
    {"DSYM", 2}, {"DYNR", 2}, {"ECHO", 2}, {"ELFO", 2}, {"ELSD", 2}, {"ELST", 2}, {"ENTH", 2},
    {"ESE ", 2}, {"FLUX", 2}, {"FMET", 2}, {"FORC", 2}, {"FREQ", 2}, {"GPFO", 2}, {"GPSD", 2},
    {"GPST", 2}, {"GUST", 2}, {"HARM", 2}, {"HDOT", 2}, {"HOUT", 2}, {"IC  ", 2}, {"K2GG", 2},
    {"K2PP", 2}, {"LABE", 2}, {"LINE", 2}, {"M2GG", 2}, {"M2PP", 2}, {"MAXL", 2}, {"METH", 2},
    {"MFLU", 2}, {"MODE", 2}, {"MPC ", 2}, {"MPCF", 2}, {"MPRE", 2}, {"NLLO", 2}, {"NLPA", 2},
    {"NONL", 2}, {"NOUT", 2}, {"OFRE", 2}, {"OLOA", 2}, {"OTIM", 2}, {"OUTR", 2}, {"P2G ", 2},
    {"PART", 2}, {"PRES", 2}, {"RAND", 2}, {"REPC", 2}, {"SACC", 2}, {"SDAM", 2}, {"SDIS", 2},
    {"SEAL", 2}, {"SEDR", 2}, {"SEDV", 2}, {"SEEX", 2}, {"SEFI", 2}, {"SEKR", 2}, {"SELG", 2},
    {"SELR", 2}, {"SEMG", 2}, {"SEMR", 2}, {"SENS", 2}, {"SERE", 2}, {"SPC ", 2}, {"SPCF", 2},
    {"STAT", 2}, {"STRA", 2}, {"STRE", 2}, {"STRF", 2}, {"SUBS", 2}, {"SUBT", 2}, {"SUPE", 2},
    {"SUPO", 2}, {"SVEC", 2}, {"SVEL", 2}, {"SYM ", 2}, {"SYMC", 2}, {"SYMS", 2}, {"TEMP", 2},
    {"TFL ", 2}, {"THER", 2}, {"TITL", 2}, {"TRIM", 2}, {"TSTE", 2}, {"VECT", 2}, {"VELO", 2},
    {"VUGR", 2}, {"MODT", 2}, {"CSSC", 2}, {"DIVE", 2}, {"NLST", 2}, {"SMET", 2}, {"AECO", 2},
    {"AESY", 2}, {"TSTR", 2}, {"AEUX", 2}, {"EDE ", 2}, {"EKE ", 2}, {"ELSU", 2}, {"OMOD", 2},
    {"A2GG", 2}, {"BCON", 2}, {"DESV", 2}, {"DRSP", 2}, {"MCFR", 2}, {"MODA", 2}, {"RESV", 2},
    {"MONI", 2}, {"FBOD", 2}, {"AERC", 2},
    // Rule code 3.
    {"SET ", 3}, {"SET2", 3}, {"GPKE", 3}, {"GROU", 3}, {"MAXM", 3}, {"MEFF", 3}, {"WEIG", 3},
    {"QUIL", 3}, {"EQUI", 3}, {"FLSF", 3}, {"FLSP", 3}, {"FLST", 3}, {"K42G", 3}, {"NLRE", 3},
    {"NSM ", 3}, {"RCRO", 3}, {"RGYR", 3}, {"RIGI", 3}, {"STEP", 3}, {"SETP", 3}, {"MASS", 3},
    {"BCHA", 3}, {"BCMO", 3}, {"UNGL", 3},
};
// The number of case control rows. It must equal the number of rows in kCaseControlCommands, which
// the static_assert below checks.
inline constexpr int kCaseControlCount = 252;
static_assert(sizeof kCaseControlCommands / sizeof *kCaseControlCommands == kCaseControlCount);

// Bulk data entry names (8 characters).
inline constexpr const char* kBulkDataNames[] = {
    "GRID", "GRDSET", "ADUM1", "SEQGP", "CORD1R", "CORD1C", "CORD1S", "CORD2R", "CORD2C",
    "CORD2S", "PLOTEL", "SPC1", "SPCADD", "SUPORT", "OMIT", "SPC", "MPC", "FORCE", "MOMENT",
    "FORCE1", "MOMENT1", "FORCE2", "MOMENT2", "PLOAD", "SLOAD", "GRAV", "TEMP", "GENEL",
    "PROD", "PTUBE", "PVISC", "ADUM2", "PDAMPT", "PELAST", "SENAMES", "PAABSF", "PBUSH",
    "PBUSHT", "FREQ3", "FREQ4", "FREQ5", "PSHEAR", "CORD3G", "PMASS", "PDAMP", "PELAS",
    "CONROD", "CROD", "CTUBE", "CVISC", "ADUM3", "PBARL", "PBEAML", "RCROSS", "NSM", "NSM1",
    "NSMADD", "NSML", "CAABSF", "CBUSH", "CSHEAR", "NSML1", "CONM1", "CONM2", "CMASS1",
    "CMASS2", "CMASS3", "CMASS4", "CDAMP1", "CDAMP2", "CDAMP3", "CDAMP4", "CELAS1", "CELAS2",
    "CELAS3", "CELAS4", "MAT1", "MAT2", "RVDOF", "RVDOF1", "DEFORM", "PARAM", "MPCADD", "LOAD",
    "EIGR", "EIGB", "EIGC", "ADUM4", "MATS1", "MATT1", "OMIT1", "TABLEM1", "TABLEM2",
    "TABLEM3", "TABLEM4", "TABLES1", "TEMPD", "ADUM5", "ADUM6", "ADUM7", "MATT2", "ADUM8",
    "CGAP", "SPOINT", "ADUM9", "CTRIAX6", "CONTRLT", "CDUM3", "CDUM4", "CDUM5", "CDUM6",
    "CDUM7", "CDUM8", "CDUM9", "PTRIAX6", "RGYRO", "PDUM3", "DMI", "DMIG", "PGAP", "MAT3",
    "DLOAD", "EPOINT", "FREQ1", "FREQ", "NOLIN1", "NOLIN2", "NOLIN3", "NOLIN4", "RLOAD1",
    "RLOAD2", "TABLED1", "TABLED2", "SEQEP", "TF", "TIC", "TLOAD1", "TLOAD2", "TABLED3",
    "TABLED4", "TSTEP", "CLOAD", "AXIC", "RINGAX", "CCONEAX", "PCONEAX", "SPCAX", "MPCAX",
    "OMITAX", "SUPAX", "POINTAX", "SECTAX", "PRESAX", "TEMPAX", "FORCEAX", "MOMAX", "EIGP",
    "PDUM4", "PDUM5", "PDUM6", "TABDMP1", "PDUM7", "PRAC2D", "PRAC3D", "FREQ2", "CAERO2",
    "CAERO3", "CAERO4", "PAERO2", "PAERO3", "PAERO4", "SPLINE3", "GUST", "CAERO5", "PAERO5",
    "CQUAD4", "TABLEST", "BAROR", "CBAR", "PBAR", "DAREA", "DELAY", "DPHASE", "PLFACT",
    "RSPLINE", "RBE3", "LSEQ", "MATT3", "RFORCE", "TABRND1", "DEFUSET", "USET", "USET1",
    "RANDPS", "RANDT1", "RANDT2*", "PLOAD1", "PLOAD2", "DTI", "TEMPP1", "TEMPP2", "TEMPP3",
    "TEMPRB", "GRIDB", "FSLIST", "RINGFL", "PRESPT", "CFLUID2", "CFLUID3", "CFLUID4", "AXIF",
    "BDYLIST", "FREEPT", "ASET", "ASET1", "CTETRA", "CBUSH1D", "PBUSH1D", "ITER", "DMIAX",
    "FLSYM", "AXSLOT", "CAXIF2", "CAXIF3", "CAXIF4", "CSLOT3", "CSLOT4", "GRIDF", "GRIDS",
    "SLBDY", "EIGUL", "QHBDY", "MAT4", "MAT5", "PHBDY", "MATT4", "MATT5", "QBDY1", "QBDY2",
    "QVECT", "ROTORG", "RADLST", "RADMTX", "CREEP", "DVSET", "RELEASE", "PBEND", "EFMBAND",
    "EFMBAND1", "EFMDAMP", "EFMDAMP1", "CHEXA", "RTRPLT1", "RJOINT", "SPCD", "CYJOIN",
    "CNGRNT", "RBAR1", "RSPINR", "CBEAM", "PBEAM", "CAERO1", "PAERO1", "AERO", "SPLINE1",
    "SPLINE2", "SET1", "SET2", "MKAERO2", "MKAERO1", "FLUTTER", "AEFACT", "FLFACT", "CBARAO",
    "DSCONS", "DVAR", "PLOADX", "ELIST", "CPENTA", "PSOLID", "CTRIA3", "PSHELL", "MFLUID",
    "BEAMOR", "NLPARM", "PCOMP", "MAT8", "VIEW", "VARIAN", "RROD", "RBAR", "RTRPLT", "RBE1",
    "RBE2", "SESET", "CSUPEXT", "CBEND", "PLOAD4", "MAT9", "MATT9", "SEELT", "TABRNDG",
    "CSUPER", "SEQSEP", "DYNRED", "CSSCHD", "SPLINE4", "SPLINE5", "RSPINT", "BSET", "BSET1",
    "CSET", "CSET1", "QSET", "QSET1", "SEBSET", "SEBSET1", "SECSET", "SECSET1", "SEQSET",
    "SEQSET1", "CSUPER1", "CSUPUP", "SESUP", "CQUAD8", "CTRIA6", "CYAX", "CYSUP", "CYSYM",
    "LOADCYH", "LOADCYN", "LOADCYT", "SEUSET", "SEUSET1", "MATT8", "TSTEPNL", "AESURF",
    "AESTAT", "AEROS", "AELIST", "TRIM", "SPCOFF", "SPCOFF1", "ISTRES1", "ISTRES2", "ISTRES3",
    "EIGRL", "PBCOMP", "NLPCI", "PLOADX1", "DESVAR", "DLINK", "DVPREL1", "DVPREL2", "DVGEOM",
    "DEQATN", "DTABLE", "DRESP1", "DRESP2", "DVGEOMP", "DCONSTR", "DSCREEN", "DOPTPRM",
    "MAT10", "JINTEG", "CQUADR", "UNBALNC", "CHEXAL", "PSOLIDL", "MAT11", "DVGRID", "ACMODL",
    "MATHP", "PLPLANE", "PLSOLID", "POINT", "PANEL", "ACSRCE", "DOPTPRM2", "CHACAB", "PACABS",
    "CHACBR", "PACBAR", "CTRIAR", "AELINK", "DIVERG", "FEEDGE", "FEFACE", "TEMPF", "GMLOAD",
    "GMCURV", "GMSPC", "GMSURF", "GMBC", "OUTPUT", "ADAPT", "RSSCON", "PSET", "PVAL", "OUTRCV",
    "GMCORD", "SWLDPRM", "CDAMP5", "CHBDYE", "CHBDYG", "CHBDYP", "CONV", "BDYOR", "RADBND",
    "PCONV", "PDAMP5", "RADM", "QBDY3", "VIEW3D", "QVOL", "RADBC", "RADCAV", "RADMTX1",
    "PCONVM", "RADSET", "CONVM", "RADMT", "TEMPEST", "TEMPIC", "TEMPBC", "GMCONV", "GMQVOL",
    "DVCREL1", "DVCREL2", "DVMREL1", "DVMREL2", "DRESP3", "NLAUTO", "BCONP", "BLSEG", "BWIDTH",
    "BFRIC", "BNPEN", "BOUTPUT", "BSURF", "BCOCHA", "BCTABLE", "BCBODY", "BCPARA", "MATG",
    "EFMXCIT", "EFMXCIT1", "PCOMPG", "CREPSE", "CMIRSE", "CATCHSE", "SECONCT", "SEEXCLD",
    "SESRCH", "BNDRY", "SELOC", "SEMPLN", "SELABEL", "TABLE3D", "SEMPC", "SETREE", "EXTRN",
    "SENQSET", "SEBULK", "SEBNDRY", "SEUPSE", "CSEAM", "CSEAMP", "DVSHAP", "DCONADD",
    "SUPORT1", "BNDGRID", "DVBSHAP", "SNORM", "PSHELLP", "MODTRAK", "GMBNDC", "GMINTC",
    "PINTC", "PBEAMP", "GMBNDS", "GMINTS", "PINTS", "PARATORV", "BCMOVE", "BCHANGE", "NLDAMP",
    "IPSTRAIN", "ISTRESS", "NTHICK", "BCBOX", "BCPROP", "BCMATL", "MATTG", "GMNURB", "TORVOUT",
    "RESTART", "SYMTRY", "NLSTRAT", "CCAP", "TORVIN", "TOPVAR", "RANDVAR", "NLRSFD", "CFAST",
    "CQUAD", "CQUADX", "PBMSECT", "PFAST", "SET3", "CTRIAX", "PBRSECT", "MATD001", "MATD2OR",
    "MATD003", "MATD005", "MATD006", "MATD007", "MATD012", "MATD013", "MATD014", "MATD015",
    "MATD018", "MATD019", "MATD020", "MATD022", "MATD024", "MATD026", "MATD027", "MATD028",
    "MATD030", "MATD031", "MATD054", "MATD055", "MATD057", "MATD059", "MATD062", "MATD063",
    "MATD064", "MATD077", "MATD080", "MATD081", "MATD100", "MATD127", "MATD181", "PCOMPA",
    "CFILLET", "CBUTT", "CCRSFIL", "COMBWLD", "CSPOT", "MATD2AN", "MATD082", "GUST2", "NLRGAP",
    "DRESPG", "DVPARM", "CWELD", "PWELD", "RWELD", "CWELDG", "DDVAL", "CWELDC", "MATRP",
    "MATTRP", "MATGP", "MATTGP", "CWELDP", "CWSEAMP", "AEPARM", "TRIMNL", "UXVEC", "AEDW",
    "AEPRESS", "AEFORCE", "MONPNT1", "DMIJ", "DMIJI", "DMIK", "AESURFS", "AECOMP", "AECOMPL",
    "BNDFIX", "BNDFIX1", "BNDFREE", "BNDFRE1", "MATEP", "MATTEP", "MATHE", "MATTHE", "MATHED",
    "MATF", "MATVE", "MATTVE", "MATORT", "MATTORT", "MATVORT", "MATVP", "ACCEL", "ACCEL1",
    "CDAMP1D", "CDAMP2D", "CELAS1D", "CELAS2D", "TICD", "CFASTP", "EOSPOL", "MDMIOUT",
    "CBEAM3", "PBEAM3", "DAMPGBL", "ATMOS", "ENVEL", "MATD20M", "WALL", "TABLEHT", "TABLEH1",
    "MASSSET", "SPLINE7", "MONPNT2", "MONPNT3", "SPLINE6", "TEMPB3", "PLOADB3", "TTEMP",
    "TMPSET", "MONDSP1", "MONGRP", "CWSEAM", "FBODYSB", "FBODYLD", "TCNTPRM", "RADINT",
    "CBUSH2D", "PBUSH2D", "ROTORSE", "PWSEAM", "SEAMLN", "RBE2GS", "MDLPRM", "TABLED5",
    "CTQUAD", "CTTRIA", "PTSHELL", "MBOLT", "MPROCS", "TABLEDR", "MSTACK", "MBOLTUS", "CORD3R",
    "RBJOINT", "RBJSTIF", "HGSUPPR", "TIC3", "CAMPBLL", "NLHARM", "MATD010", "CINTC", "NLFREQ",
    "NLFREQ1", "NLHOUT", "CACINF3", "CACINF4", "PACINF", "ACIFPRM", "HYBDAMP", "PSEAM",
    "FRFCOMP", "FRFFLEX", "FRFSPC1", "FRFCONN", "FRFRELS", "FRFBUSH", "FRFXIT", "FRFXIT1",
    "FRFTREE", "AEGRID", "AESCALE", "AEQUAD4", "AETRIA3", "SPLINRB", "SPBLND1", "SPBLND2",
    "SPRELAX", "MONSUM", "MONCNCM", "PRODN1", "PBEMN1", "PSHLN1", "PSHLN2", "PSLDN1", "PSLDN2",
    "PSHEARN", "NLMOPTS", "NLOUT", "DAMPING", "DVPSURF", "PBARN1", "MPCY", "CIFQUAD",
    "CIFPENT", "CIFHEX", "CIFQDX", "MPCD", "PCOHE", "MCOHE", "PLCOMP", "PCOMPLS", "VCCT",
    "UNGLUE", "TIMNVH", "SPLINEX", "AELISTC", "MATTF", "STOCHAS", "SPCR", "FRQVAR", "HADAPTL",
    "HADACRI", "HADAPTG", "TOMVAR", "BEADVAR", "NLHPRM", "FBALOAD", "FBADLAY", "FBAPHAS",
    "FBASPC", "FBASPC1", "BSQUEAL", "TABL3D0", "MATSMA", "TABL3D1", "TABL3D2", "TABL3D3",
    "MATTSMA", "PCOMPF", "MATS3", "MATS8", "MATSORT", "MATM", "BCBMRAD", "BCVELO", "MATTM",
    "BLDOUT", "EOSMG", "EOSTAIT", "EOSJWL", "MATD053", "MATD116", "D2R0000", "D2RAUTO",
    "D2RINER", "EOSGAM", "EOSGRUN", "EOSIG", "EOSTABC", "EOSTAB", "MATD009", "MATD016",
    "MATD029", "MATD032", "MATD034", "MATD040", "MATD058", "MATD066", "MATD067", "MATD068",
    "MATD069", "MATD070", "MATD071", "MATD072", "MATD073", "MATD074", "MATD076", "MATD078",
    "MATD083", "MATD087", "MATD089", "MATD093", "MATD094", "MATD095", "MATD097", "MATD098",
    "MATD099", "MATD112", "MATD114", "MATD119", "MATD121", "MATD123", "MATD126", "MATD145",
    "MATD158", "MATD163", "MATD196", "MATD72R", "MATDB01", "MATDERO", "MATDEUL", "MATDS01",
    "MATDS02", "MATDS03", "MATDS04", "MATDS05", "MATDS06", "MATDS07", "MATDS08", "MATDS13",
    "MATDS14", "MATDS15", "MATDSW1", "MATDSW2", "MATDSW3", "MATDSW4", "MATDSW5", "MATRIG",
    "NLADAPT", "NLAUTO4", "ACCSSPT", "ERPPNL", "DFRQVAR", "SEDLINK", "SEDRSP2", "SEDRSP3",
    "THPAD", "MAXBRG", "FSICTRL", "WETLOAD", "WETSURF", "WETELMG", "WETELME", "LOADCNAM",
    "LOADCLID", "LOADCSUB", "GRIDA", "MATUDS", "PRPUDS", "NLSTEP", "BOLT", "BCONUDS",
    "ELEMUDS", "QUDS", "RCPARM", "MAT6", "MATT6", "RADC", "RADCT", "VIEWEX", "PCONV1", "PRIM1",
    "PRIM2", "PRIM3", "PRIM4", "PRIM5", "PRIM6", "PRIM7", "PRIM8", "TABLEU1", "TABLEU2",
    "ENTUDS", "PRJCON", "SLOADN1", "TEMPN1", "CAXISYM", "PAXISYM", "TABSCTL", "DTABLE2",
    "ACTIVAT", "DEACTEL", "RADCOL", "MATUSR", "MATTUSR", "ACTRIM", "ACLOAD", "TRIM2", "ACTIVE",
    "CBARG", "CGEN", "CURVG", "DELETE", "DISTORT", "EDGER", "EGRID", "EQUIV", "ETEMP", "GRIDD",
    "GRIDG", "GRIDMOD", "GRIDU", "INSECT", "LIST", "MAREA", "MDIM", "MESHOFF", "MESHON",
    "MESHOPT", "MFUN", "MTAB", "MLINE", "MPOINT", "PGEN", "PLOADG", "PLOTE", "PLOTG",
    "PLOTOPT", "RSPLNG", "SETG", "SPCG", "TEMPG", "TRICON",
};
// The number of bulk data names. Every entry has at most eight characters, matching the
// 8-character comparison noted above the array. It has to change together with the array.
inline constexpr int kBulkDataCount = 909;
// This is the same check as for the other two tables. The build fails if kBulkDataNames and
// kBulkDataCount differ, so the count and the array cannot drift apart when names are added.
static_assert(sizeof kBulkDataNames / sizeof *kBulkDataNames == kBulkDataCount);

}  // namespace vrx::reader
