// Word lists of the sample database (UTF-8 in the source, CP850 in the files)
// and the departments with their VAT rates.
#pragma once

namespace sampledb {

// Pairs a drug name with a family code; in the two lists below no family code appears twice, and
// no code in kOtherDrugs repeats one in kAntibiotics.
struct Drug {
  const char* name;
  int family;  // therapeutic family code
};

// Twenty-six antibiotics, kept apart from the other drugs so their share of the products can be
// set on its own. Accented names take more bytes than characters in UTF-8: "NITROFURANTOÍNA" is 15
// characters but 16 bytes, so anything sized from these strings must allow for the difference.
inline const Drug kAntibiotics[] = {
    {"AMOXICILINA", 271},     {"AMOXICILINA + CLAVULÁNICO", 263},
    {"AZITROMICINA", 655},    {"CEFALEXINA", 588},
    {"CEFADROXILO", 688},     {"CIPROFLOXACINA", 538},
    {"CLARITROMICINA", 734},  {"DOXICICLINA", 159},
    {"ERITROMICINA", 479},    {"LEVOFLOXACINA", 533},
    {"NORFLOXACINA", 546},    {"AMPICILINA", 585},
    {"CEFUROXIMA", 258},      {"TRIMETOPRIMA-SULFAMETOX.", 524},
    {"NITROFURANTOÍNA", 810}, {"CLINDAMICINA", 559},
    {"MINOCICLINA", 733},     {"METRONIDAZOL", 526},
    {"FOSFOMICINA", 700},     {"PENICILINA G BENZATÍNICA", 200},
    {"CEFIXIMA", 632},        {"ROXITROMICINA", 386},
    {"GENTAMICINA", 248},     {"MUPIROCINA", 1069},
    {"RIFAMPICINA", 1129},    {"TETRACICLINA", 4},
};

// Thirty-six non-antibiotic drugs; the array is sized by its initializer, so entries can be added
// without touching any count.
inline const Drug kOtherDrugs[] = {
    {"IBUPROFENO", 12},
    {"PARACETAMOL", 11},
    {"DICLOFENAC SÓDICO", 14},
    {"OMEPRAZOL", 120},
    {"ENALAPRIL", 301},
    {"LOSARTÁN POTÁSICO", 302},
    {"ATENOLOL", 305},
    {"METFORMINA", 410},
    {"LEVOTIROXINA", 455},
    {"SALBUTAMOL", 520},
    {"LORATADINA", 610},
    {"CLONAZEPAM", 701},
    {"ALPRAZOLAM", 702},
    {"DIAZEPAM", 703},
    {"ÁCIDO ACETILSALICÍLICO", 10},
    {"SIMVASTATINA", 330},
    {"AMLODIPINA", 303},
    {"RANITIDINA", 121},
    {"DEXAMETASONA", 640},
    {"BETAMETASONA", 641},
    {"CETIRIZINA", 611},
    {"NISTATINA", 1070},
    {"ÁCIDO FÓLICO", 900},
    {"SULFATO FERROSO", 901},
    {"VITAMINA C EFERVESCENTE", 902},
    {"MELOXICAM", 15},
    {"TRAMADOL", 18},
    {"HIDROCLOROTIAZIDA", 306},
    {"FUROSEMIDA", 307},
    {"SERTRALINA", 720},
    {"FLUOXETINA", 721},
    {"METOCLOPRAMIDA", 125},
    {"BUTILBROMURO DE HIOSCINA", 126},
    {"LORAZEPAM", 704},
    {"CARBAMAZEPINA", 730},
    {"PREDNISONA", 642},
};

// Sixteen strengths; "0,5 MG" writes the decimal with a comma, so it must not be read back as a
// number.
inline const char* kDoses[] = {"250 MG",      "500 MG",      "875 MG", "1 G",   "100 MG", "200 MG",
                               "400 MG",      "600 MG",      "5 MG",   "10 MG", "20 MG",  "50 MG",
                               "250 MG/5 ML", "125 MG/5 ML", "0,5 MG", "2 MG"};
// Twelve pharmaceutical form abbreviations; several carry a trailing dot that is part of the word.
inline const char* kForms[] = {"COMP.", "CÁPS.", "COMP. REC.", "SUSP.",     "JBE.",     "GOTAS",
                               "CREMA", "INY.",  "AMP.",       "SOL. ORAL", "UNGÜENTO", "SOBRES"};
// Twelve pack sizes, written as a count ("X 30"), a volume ("X 60 ML") or a weight ("X 15 G").
inline const char* kPacks[] = {"X 8",  "X 10", "X 14",    "X 16",     "X 20",   "X 21",
                               "X 30", "X 60", "X 60 ML", "X 100 ML", "X 15 G", "X 1"};
// Ten laboratory names; several contain accented letters.
inline const char* kLabs[] = {"LAB. ANDINO S.A.",    "FARMA DEL PLATA",       "LAB. PAMPEANO",
                              "QUÍMICA DEL SUR",     "LAB. CÓRDOBA",          "BIOTÉCNICA ROSARIO",
                              "LAB. PATAGÓNICO",     "INDUSTRIA MÉDICA ARG.", "LAB. CUYANO",
                              "FARMACÉUTICA LITORAL"};
// Twenty perfumery products, separate from the drug lists and free of family codes.
inline const char* kPerfumeryItems[] = {"SHAMPOO",
                                        "ACONDICIONADOR",
                                        "CREMA DE MANOS",
                                        "JABÓN DE TOCADOR",
                                        "DESODORANTE AEROSOL",
                                        "COLONIA",
                                        "PROTECTOR SOLAR FPS 50",
                                        "ESMALTE DE UÑAS",
                                        "PAÑALES",
                                        "TOALLITAS HÚMEDAS",
                                        "CEPILLO DENTAL",
                                        "PASTA DENTAL",
                                        "ALGODÓN",
                                        "CREMA ANTIARRUGAS",
                                        "GEL DE BAÑO",
                                        "TALCO PÉDICO",
                                        "LECHE DE LIMPIEZA",
                                        "QUITAESMALTE",
                                        "MAQUINITA DE AFEITAR",
                                        "CHUPETE"};
// Sixteen variants; "NIÑOS", "PEQUEÑOS" and "MAÑANA" use Ñ, which is also non-ASCII.
inline const char* kPerfumeryVariants[] = {
    "ALOE VERA", "MANZANILLA",   "LAVANDA",   "CAMOMILA", "NIÑOS",         "PEQUEÑOS",
    "PIEL SECA", "PIEL GRASA",   "NOCHE",     "MAÑANA",   "ROSA MOSQUETA", "CITRUS",
    "SUAVE",     "EXTRA FUERTE", "ALMENDRAS", "CACAO"};
// Twelve perfumery sizes mixing volumes, weights and counts.
inline const char* kPerfumerySizes[] = {"200 ML", "400 ML", "120 G", "90 G", "X 3",   "X 48",
                                        "X 36",   "50 ML",  "75 ML", "1 L",  "15 ML", "X 100"};
// Six words, all plain ASCII, so byte length equals character length.
inline const char* kWholesalerWords[] = {"DDS", "ASO", "SUI", "ACO", "DIS", "PERFOX"};
// Six shop sections; two differ only by their trailing digit.
inline const char* kSections[] = {"MOSTRADOR", "GÓNDOLA 1", "GÓNDOLA 2",
                                  "HELADERA",  "DEPÓSITO",  "VIDRIERA"};
// Twenty surnames, most with an accent or Ñ.
inline const char* kSurnames[] = {"GONZÁLEZ", "PÉREZ", "MUÑOZ",   "RODRÍGUEZ", "FERNÁNDEZ",
                                  "LÓPEZ",    "GÓMEZ", "DÍAZ",    "MARTÍNEZ",  "SÁNCHEZ",
                                  "ROMERO",   "SOSA",  "ÁLVAREZ", "TORRES",    "RUIZ",
                                  "BENÍTEZ",  "ACUÑA", "IBÁÑEZ",  "PEÑA",      "CASTAÑO"};
// Sixteen given names.
inline const char* kNames[] = {"MARÍA",  "JOSÉ",    "ANA",    "JUAN",     "LUCÍA",    "MARTÍN",
                               "SOFÍA",  "NICOLÁS", "INÉS",   "RAMÓN",    "CAROLINA", "JOAQUÍN",
                               "MÓNICA", "NÉSTOR",  "ÁNGELA", "SEBASTIÁN"};
// Ten street names; three begin with the abbreviation "AV.".
inline const char* kStreets[] = {"AV. SAN MARTÍN", "BELGRANO",      "RIVADAVIA", "AV. CÓRDOBA",
                                 "SARMIENTO",      "MITRE",         "ITUZAIGÓ",  "MAIPÚ",
                                 "TUCUMÁN",        "AV. LIBERTADOR"};
// Six supplier names; the last is the only one not abbreviated as "DROG." or "DISTRIB.".
inline const char* kSuppliers[] = {"DROG. DEL SUR",  "DROG. CENTRAL",  "DROG. LITORAL",
                                   "DISTRIB. PAMPA", "DROG. SAN JOSÉ", "PERFUMERÍA MAYORISTA"};

// A department with its code, name and VAT rate, held as a double so that fractional rates such as
// 10.5 fit.
struct Dept {
  int code;
  const char* name;
  double iva;
};
// Twelve departments whose codes run 1 to 12 in order, so in this table a department's code equals
// its position plus one. Rates are percentages as written (21, 10.5, 0), not fractions. Four
// departments carry 0 and only ORTOPEDIA carries 10.5.
inline const Dept kDepts[] = {
    {1, "MEDICAMENTOS ÉTICOS", 0}, {2, "VENTA LIBRE", 0},          {3, "PERFUMERÍA", 21},
    {4, "ACCESORIOS", 21},         {5, "DERMOCOSMÉTICA", 21},      {6, "BEBÉS", 21},
    {7, "HIGIENE PERSONAL", 21},   {8, "ORTOPEDIA", 10.5},         {9, "GOLOSINAS", 21},
    {10, "VARIOS GRAVADOS", 21},   {11, "LECHES MATERNIZADAS", 0}, {12, "HOMEOPATÍA", 0},
};

}  // namespace sampledb
