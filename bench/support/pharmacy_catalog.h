/*
 * Supplies the price table and word lists from which a made-up pharmacy's medicines, makers and
 * trading parties can be put together. Product rows carry what is needed to name, pack and price
 * an item, manufacturer rows carry a batch prefix and a pricing side, and the other arrays are
 * plain text fragments. The tables do not refer to each other: no product names its maker, so
 * pairing them is left to the code that reads them. All of it is constant data with inline
 * linkage, so the sources that include it share one copy and nothing has to be initialised first.
 */
#pragma once

#include <cstdint>

namespace carvelo::bench::catalog {

// How a product is sold over the counter and ordered from a distributor.
enum class Pack { tablet, liquid, injection, topical, sachet, surgical };

// An aggregate filled by position in kProducts. Five of its members are const char*, so swapping
// two texts in a row, or two of those members here, still compiles and silently mixes up the data.
// A member added at the end without a value in the rows becomes zero or null. The texts point to
// string literals, which live as long as the program, so copying a Product is cheap and frees
// nothing.
struct Product {
  // Not a key: paracetamol, diclofenac and azithromycin each have two rows that differ in pack,
  // form, strengths and price. Combinations join their ingredients with " + " in this one text, so
  // a search for a single ingredient has to look inside it.
  const char* generic;
  // Rows of the same generic repeat the stem, so the tablet and the syrup of paracetamol can share
  // a brand family.
  const char* stem;  // start of the brand names made for it
  // Free text compared by spelling, so a new row must copy an existing category exactly or it
  // forms a group of its own. It follows the use rather than the substance: aspirin is listed as
  // Cardiac, not Analgesic, and betamethasone cream as Dermatological, not Steroid.
  const char* category;
  // A coarse selling class, not the dosage form. Inhalers are filed under topical, eye drops and
  // infusions under liquid, and capsules under tablet, so code that needs the real form must read
  // `form`.
  Pack pack;
  // Includes the pack size where the item is sold whole, as in "Syrup 60 ml", and that container
  // is then the unit being priced. A plain "Tablet" is priced singly, but "Tablet Strip of 28" has
  // the tablet pack as well, so the pack alone does not tell how much one unit holds.
  const char* form;
  // Split on "|" only. A slash belongs to the strength itself: "125 mg/5 ml|250 mg/5 ml" holds two
  // strengths and "400/325 mg" holds one. The order matters, because the price belongs to the
  // first entry. An item without a strength has an empty text, not a null pointer, so it can be
  // read without a null check but offers nothing to choose from.
  const char* strengths;   // "|"-separated; empty for items without one
  // Whole paisa, 100 to the rupee, so money stays exact: 150 is Rs 1.50 for a 500 mg paracetamol
  // tablet, and the 650 mg one has no price of its own here. Putting 650 mg first would move the
  // 150 to it. The rows run from 50 to 120000, and at the low end rounding shows: one percent of
  // 50 paisa is half a paisa, which integer division drops.
  std::int64_t unitPaisa;  // usual retail price of one unit at the first strength
};

// Also filled by position. Name and code are both texts, so exchanging them in a row would compile
// and put the full name where the batch prefix belongs.
struct Manufacturer {
  const char* name;
  // Two capital letters, different for each row of kManufacturers. Nothing enforces that, so
  // compare a new code with the existing ones: a repeated code would leave two makers with the
  // same batch prefix.
  const char* code;  // batch number prefix
  // Only a marker. The exchange rate is not kept in this table, and Product::unitPaisa is given
  // per product without regard to the maker, so any conversion happens where the flag is read.
  bool indian;       // priced in INR and converted at the border rate
};

// Common products of a Nepali retail pharmacy, with 2024-era retail prices.
inline constexpr Product kProducts[] = {
    {"Paracetamol", "Para", "Analgesic", Pack::tablet, "Tablet", "500 mg|650 mg", 150},
    {"Paracetamol", "Para", "Analgesic", Pack::liquid, "Syrup 60 ml", "125 mg/5 ml|250 mg/5 ml", 6500},
    {"Ibuprofen", "Ibu", "Analgesic", Pack::tablet, "Tablet", "200 mg|400 mg", 200},
    {"Ibuprofen + Paracetamol", "Flexi", "Analgesic", Pack::tablet, "Tablet", "400/325 mg", 350},
    {"Diclofenac", "Diclo", "Analgesic", Pack::tablet, "Tablet", "50 mg|100 mg SR", 300},
    {"Diclofenac", "Diclo", "Analgesic", Pack::topical, "Gel 30 g", "1%", 12000},
    {"Aceclofenac + Paracetamol", "Acecl", "Analgesic", Pack::tablet, "Tablet", "100/325 mg", 600},
    {"Tramadol", "Trama", "Analgesic", Pack::tablet, "Capsule", "50 mg", 600},
    {"Amoxicillin", "Amoxi", "Antibiotic", Pack::tablet, "Capsule", "250 mg|500 mg", 900},
    {"Amoxicillin + Clavulanic acid", "Amclav", "Antibiotic", Pack::tablet, "Tablet", "375 mg|625 mg", 3000},
    {"Azithromycin", "Azith", "Antibiotic", Pack::tablet, "Tablet", "250 mg|500 mg", 2800},
    {"Azithromycin", "Azith", "Antibiotic", Pack::liquid, "Suspension 15 ml", "200 mg/5 ml", 11000},
    {"Cefixime", "Cefix", "Antibiotic", Pack::tablet, "Tablet", "100 mg|200 mg", 1500},
    {"Cefpodoxime", "Cefpo", "Antibiotic", Pack::tablet, "Tablet", "100 mg|200 mg", 2000},
    {"Ciprofloxacin", "Cipro", "Antibiotic", Pack::tablet, "Tablet", "250 mg|500 mg", 700},
    {"Levofloxacin", "Levo", "Antibiotic", Pack::tablet, "Tablet", "250 mg|500 mg", 1200},
    {"Metronidazole", "Metro", "Antibiotic", Pack::tablet, "Tablet", "200 mg|400 mg", 150},
    {"Doxycycline", "Doxy", "Antibiotic", Pack::tablet, "Capsule", "100 mg", 600},
    {"Cephalexin", "Cephal", "Antibiotic", Pack::tablet, "Capsule", "250 mg|500 mg", 1200},
    {"Ofloxacin + Ornidazole", "Oflor", "Antibiotic", Pack::tablet, "Tablet", "200/500 mg", 1600},
    {"Nitrofurantoin", "Nitro", "Antibiotic", Pack::tablet, "Capsule", "100 mg", 1000},
    {"Ceftriaxone", "Ceftri", "Antibiotic", Pack::injection, "Injection", "500 mg|1 g", 9000},
    {"Gentamicin", "Genta", "Antibiotic", Pack::injection, "Injection 2 ml", "80 mg", 1500},
    {"Fluconazole", "Fluco", "Antifungal", Pack::tablet, "Tablet", "150 mg", 2500},
    {"Clotrimazole", "Clotri", "Antifungal", Pack::topical, "Cream 15 g", "1%", 8500},
    {"Albendazole", "Alben", "Anthelmintic", Pack::tablet, "Chewable Tablet", "400 mg", 2500},
    {"Ivermectin", "Iver", "Anthelmintic", Pack::tablet, "Tablet", "6 mg|12 mg", 1800},
    {"Tinidazole", "Tini", "Antiprotozoal", Pack::tablet, "Tablet", "500 mg", 500},
    {"Omeprazole", "Omez", "Antacid", Pack::tablet, "Capsule", "20 mg", 300},
    {"Pantoprazole", "Panto", "Antacid", Pack::tablet, "Tablet", "20 mg|40 mg", 500},
    {"Esomeprazole", "Esom", "Antacid", Pack::tablet, "Tablet", "20 mg|40 mg", 900},
    {"Rabeprazole", "Rabe", "Antacid", Pack::tablet, "Tablet", "20 mg", 700},
    {"Famotidine", "Famo", "Antacid", Pack::tablet, "Tablet", "20 mg|40 mg", 250},
    {"Magaldrate + Simethicone", "Gelu", "Antacid", Pack::liquid, "Suspension 170 ml", "", 14000},
    {"Domperidone", "Dompe", "Antiemetic", Pack::tablet, "Tablet", "10 mg", 200},
    {"Ondansetron", "Ondem", "Antiemetic", Pack::tablet, "Tablet", "4 mg|8 mg", 500},
    {"Oral rehydration salts", "Jeevan", "Rehydration", Pack::sachet, "Sachet 21.8 g", "", 1500},
    {"Zinc sulphate", "Zinco", "Rehydration", Pack::tablet, "Dispersible Tablet", "20 mg", 200},
    {"Loperamide", "Lopa", "Antidiarrhoeal", Pack::tablet, "Capsule", "2 mg", 200},
    {"Hyoscine butylbromide", "Buscop", "Antispasmodic", Pack::tablet, "Tablet", "10 mg", 400},
    {"Drotaverine", "Drota", "Antispasmodic", Pack::tablet, "Tablet", "40 mg|80 mg", 600},
    {"Lactulose", "Lactu", "Laxative", Pack::liquid, "Solution 100 ml", "10 g/15 ml", 22000},
    {"Bisacodyl", "Bisco", "Laxative", Pack::tablet, "Tablet", "5 mg", 100},
    {"Cetirizine", "Ceti", "Antihistamine", Pack::tablet, "Tablet", "10 mg", 150},
    {"Levocetirizine", "Levoc", "Antihistamine", Pack::tablet, "Tablet", "5 mg", 250},
    {"Fexofenadine", "Fexo", "Antihistamine", Pack::tablet, "Tablet", "120 mg|180 mg", 1300},
    {"Chlorpheniramine", "Chlor", "Antihistamine", Pack::tablet, "Tablet", "4 mg", 50},
    {"Montelukast + Levocetirizine", "Montel", "Antiasthmatic", Pack::tablet, "Tablet", "10/5 mg", 1800},
    {"Salbutamol", "Asthal", "Antiasthmatic", Pack::topical, "Inhaler 200 doses", "100 mcg", 28000},
    {"Budesonide + Formoterol", "Budef", "Antiasthmatic", Pack::topical, "Inhaler 120 doses", "200/6 mcg", 65000},
    {"Dextromethorphan + Chlorpheniramine", "Dexto", "Cough and cold", Pack::liquid, "Syrup 100 ml", "", 12000},
    {"Ambroxol", "Ambro", "Cough and cold", Pack::liquid, "Syrup 100 ml", "15 mg/5 ml|30 mg/5 ml", 9000},
    {"Xylometazoline", "Xylo", "Cough and cold", Pack::liquid, "Nasal Drops 10 ml", "0.05%|0.1%", 7000},
    {"Amlodipine", "Amlo", "Antihypertensive", Pack::tablet, "Tablet", "2.5 mg|5 mg|10 mg", 250},
    {"Losartan", "Losa", "Antihypertensive", Pack::tablet, "Tablet", "25 mg|50 mg", 400},
    {"Telmisartan", "Telma", "Antihypertensive", Pack::tablet, "Tablet", "40 mg|80 mg", 700},
    {"Atenolol", "Aten", "Antihypertensive", Pack::tablet, "Tablet", "25 mg|50 mg", 300},
    {"Metoprolol", "Metop", "Antihypertensive", Pack::tablet, "Tablet", "25 mg|50 mg", 500},
    {"Enalapril", "Enal", "Antihypertensive", Pack::tablet, "Tablet", "2.5 mg|5 mg", 250},
    {"Atorvastatin", "Atorva", "Cardiac", Pack::tablet, "Tablet", "10 mg|20 mg|40 mg", 800},
    {"Rosuvastatin", "Rosu", "Cardiac", Pack::tablet, "Tablet", "10 mg|20 mg", 1400},
    {"Clopidogrel", "Clopi", "Cardiac", Pack::tablet, "Tablet", "75 mg", 900},
    {"Aspirin", "Ecos", "Cardiac", Pack::tablet, "Tablet", "75 mg|150 mg", 100},
    {"Metformin", "Metfo", "Antidiabetic", Pack::tablet, "Tablet", "500 mg|850 mg|1000 mg", 200},
    {"Glimepiride", "Glimi", "Antidiabetic", Pack::tablet, "Tablet", "1 mg|2 mg", 400},
    {"Gliclazide", "Glicla", "Antidiabetic", Pack::tablet, "Tablet", "40 mg|80 mg", 300},
    {"Sitagliptin", "Sita", "Antidiabetic", Pack::tablet, "Tablet", "50 mg|100 mg", 4500},
    {"Human insulin", "Insu", "Antidiabetic", Pack::injection, "Injection 10 ml", "40 IU/ml|100 IU/ml", 55000},
    {"Insulin glargine", "Glarg", "Antidiabetic", Pack::injection, "Prefilled Pen 3 ml", "100 IU/ml", 120000},
    {"Levothyroxine", "Thyro", "Thyroid", Pack::tablet, "Tablet", "25 mcg|50 mcg|100 mcg", 150},
    {"Prednisolone", "Predni", "Steroid", Pack::tablet, "Tablet", "5 mg|10 mg", 120},
    {"Dexamethasone", "Dexa", "Steroid", Pack::injection, "Injection 2 ml", "4 mg/ml", 2500},
    {"Vitamin B complex", "Becom", "Vitamin", Pack::tablet, "Capsule", "", 300},
    {"Calcium + Vitamin D3", "Calci", "Vitamin", Pack::tablet, "Tablet", "500 mg", 500},
    {"Ferrous fumarate + Folic acid", "Fefol", "Vitamin", Pack::tablet, "Capsule", "", 200},
    {"Multivitamin", "Multi", "Vitamin", Pack::liquid, "Syrup 200 ml", "", 18000},
    {"Ascorbic acid", "Vitac", "Vitamin", Pack::tablet, "Chewable Tablet", "500 mg", 200},
    {"Methylcobalamin", "Mecob", "Vitamin", Pack::tablet, "Tablet", "500 mcg|1500 mcg", 1000},
    {"Folic acid", "Folv", "Vitamin", Pack::tablet, "Tablet", "5 mg", 50},
    {"Amitriptyline", "Amitri", "Neuropsychiatric", Pack::tablet, "Tablet", "10 mg|25 mg", 200},
    {"Sertraline", "Serta", "Neuropsychiatric", Pack::tablet, "Tablet", "50 mg", 800},
    {"Escitalopram", "Escit", "Neuropsychiatric", Pack::tablet, "Tablet", "10 mg", 900},
    {"Clonazepam", "Clona", "Neuropsychiatric", Pack::tablet, "Tablet", "0.5 mg", 400},
    {"Pregabalin", "Prega", "Neuropsychiatric", Pack::tablet, "Capsule", "75 mg", 1500},
    {"Tamsulosin", "Tamsu", "Urological", Pack::tablet, "Capsule", "0.4 mg", 1200},
    {"Medroxyprogesterone", "Medro", "Hormone", Pack::tablet, "Tablet", "10 mg", 500},
    {"Levonorgestrel + Ethinylestradiol", "Femi", "Contraceptive", Pack::tablet, "Tablet Strip of 28", "", 3500},
    {"Silver sulfadiazine", "Silvo", "Dermatological", Pack::topical, "Cream 20 g", "1%", 9000},
    {"Mupirocin", "Mupi", "Dermatological", Pack::topical, "Ointment 5 g", "2%", 16000},
    {"Betamethasone", "Betno", "Dermatological", Pack::topical, "Cream 15 g", "0.1%", 6000},
    {"Povidone iodine", "Povi", "Antiseptic", Pack::liquid, "Solution 100 ml", "5%", 15000},
    {"Chloramphenicol", "Chloro", "Ophthalmic", Pack::liquid, "Eye Drops 5 ml", "0.5%", 4000},
    {"Moxifloxacin", "Moxi", "Ophthalmic", Pack::liquid, "Eye Drops 5 ml", "0.5%", 9000},
    {"Carboxymethylcellulose", "Refre", "Ophthalmic", Pack::liquid, "Eye Drops 10 ml", "0.5%", 18000},
    {"Sodium chloride", "Salin", "IV fluid", Pack::liquid, "Infusion 500 ml", "0.9%", 9500},
    {"Compound sodium lactate", "Ringa", "IV fluid", Pack::liquid, "Infusion 500 ml", "", 10000},
    {"Dextrose", "Dextro", "IV fluid", Pack::liquid, "Infusion 500 ml", "5%|10%", 9500},
    {"Disposable syringe", "Syri", "Surgical", Pack::surgical, "Syringe with Needle", "2 ml|5 ml", 1000},
    {"Crepe bandage", "Crepe", "Surgical", Pack::surgical, "Bandage", "10 cm", 9000},
    {"Absorbent cotton", "Cotto", "Surgical", Pack::surgical, "Roll", "100 g", 8000},
};

// The 24 domestic makers come first and the 16 Indian ones after them, but the flag decides, not
// the position. An even draw over the 40 rows picks an Indian maker 16 times in 40, or 40 percent,
// so adding rows to one group shifts that share. Inserting a row in the middle also changes which
// maker each later index means.
inline constexpr Manufacturer kManufacturers[] = {
    {"Deurali-Janta Pharmaceuticals", "DJ", false},
    {"Lomus Pharmaceuticals", "LM", false},
    {"Asian Pharmaceuticals", "AP", false},
    {"National Healthcare", "NH", false},
    {"Nepal Pharmaceuticals Laboratory", "NP", false},
    {"Siddhartha Pharmaceuticals", "SP", false},
    {"Time Pharmaceuticals", "TP", false},
    {"Quest Pharmaceuticals", "QP", false},
    {"Chemidrug Industries", "CD", false},
    {"Magnus Pharma", "MG", false},
    {"Arya Pharmalab", "AR", false},
    {"Vijayadeep Laboratories", "VD", false},
    {"Curex Pharmaceuticals", "CX", false},
    {"Simca Laboratories", "SL", false},
    {"Omnica Laboratories", "OL", false},
    {"Royal Drugs", "RD", false},
    {"Kasthamandap Pharmaceuticals", "KP", false},
    {"Everest Pharmaceuticals", "EP", false},
    {"Med-Life Pharmaceuticals", "ML", false},
    {"Apex Pharmaceuticals", "AX", false},
    {"Nova Genetica", "NG", false},
    {"Unique Pharmaceutical Laboratories", "UP", false},
    {"Gorkha Laboratories", "GL", false},
    {"Sumy Pharmaceuticals", "SY", false},
    {"Cipla", "CP", true},
    {"Sun Pharmaceutical Industries", "SU", true},
    {"Mankind Pharma", "MK", true},
    {"Alkem Laboratories", "AK", true},
    {"Dr. Reddy's Laboratories", "DR", true},
    {"Lupin", "LU", true},
    {"Torrent Pharmaceuticals", "TR", true},
    {"Zydus Lifesciences", "ZY", true},
    {"Intas Pharmaceuticals", "IN", true},
    {"Glenmark Pharmaceuticals", "GM", true},
    {"Abbott India", "AB", true},
    {"Micro Labs", "MI", true},
    {"Macleods Pharmaceuticals", "MC", true},
    {"Ipca Laboratories", "IP", true},
    {"Aristo Pharmaceuticals", "AT", true},
    {"Emcure Pharmaceuticals", "EM", true},
};

// Endings to follow Product::stem. With 32 of them, one stem can give at most 32 different names.
// Joined names are not unique across products: "Levo" with "cin" and "Levoc" with "in" spell the
// same word, so a name should not be used to find its product row. All endings are lower case,
// since they continue a capitalised stem.
inline constexpr const char* kBrandEndings[] = {
    "an", "ex",  "in", "on",  "ol",  "ax",   "il",  "cin",  "zen", "tas", "kind", "dex", "mox", "cure", "ren", "vin",
    "ra", "lin", "ta", "nol", "sia", "gard", "fit", "lite", "ron", "za",  "tor",  "cal", "vit", "pro",  "med", "nep",
};

// Mixes towns with regions, mountains and the adjective "Himalayan", so an entry works as the
// first word of a business name but not as an address. Addresses are in kLocalities.
inline constexpr const char* kPlaces[] = {
    "Himalayan", "Everest",   "Bagmati",  "Sagarmatha", "Annapurna",  "Koshi",     "Gandaki",
    "Lumbini",   "Karnali",   "Janakpur", "Pokhara",    "Biratnagar", "Birgunj",   "Butwal",
    "Dharan",    "Bhaktapur", "Lalitpur", "Kathmandu",  "Chitwan",    "Nepalgunj",
};

// Reads as the second part of a business name after an entry of kPlaces. The two lists give 20 x 6
// = 120 different pairs, so a larger set of names built this way must repeat some.
inline constexpr const char* kTrades[] = {
    "Pharma Distributors", "Medical Suppliers", "Drug House", "Aushadhi Bhandar", "Surgical and Pharma", "Medicos",
};

// 80 given names without any mark of gender, so a draw that also takes a middle name can combine
// any two. Together with the 60 surnames they give 80 x 60 = 4800 two-part names. Independent
// draws repeat a name long before that number is reached, so a full name does not identify a
// person.
inline constexpr const char* kFirstNames[] = {
    "Sita",    "Ram",     "Hari",   "Gita",    "Bishnu",  "Krishna", "Sunita",  "Anita",     "Ramesh",  "Suresh",
    "Dipak",   "Prakash", "Kamala", "Laxmi",   "Sarita",  "Binod",   "Rajesh",  "Sanjay",    "Manisha", "Pooja",
    "Aashish", "Bikash",  "Nabin",  "Sabina",  "Srijana", "Pramila", "Roshan",  "Sujan",     "Anil",    "Sunil",
    "Kiran",   "Gopal",   "Shyam",  "Mina",    "Rita",    "Nirmala", "Durga",   "Saraswati", "Ganesh",  "Mohan",
    "Bimala",  "Januka",  "Tika",   "Parbati", "Yam",     "Dil",     "Man",     "Bal",       "Keshav",  "Narayan",
    "Bhim",    "Arjun",   "Sagar",  "Suman",   "Rabin",   "Asmita",  "Pratima", "Sushila",   "Kabita",  "Dinesh",
    "Umesh",   "Kushal",  "Samir",  "Rupa",    "Usha",    "Ishwor",  "Mahesh",  "Santosh",   "Pradeep", "Nisha",
    "Ritu",    "Sneha",   "Anjali", "Bipana",  "Dikshya", "Prabin",  "Niraj",   "Hemant",    "Tulsi",   "Chandra",
};

// Surnames of several communities in one flat list, each entered once, so an even draw gives each
// of them one chance in 60 and does not follow how common the name really is.
inline constexpr const char* kSurnames[] = {
    "Shrestha", "Sharma",      "Adhikari", "Gurung",     "Tamang",    "Magar",   "Rai",        "Limbu",     "Thapa",
    "Karki",    "Khadka",      "Basnet",   "Poudel",     "Bhattarai", "Koirala", "Acharya",    "Joshi",     "Maharjan",
    "Shakya",   "Bajracharya", "Dahal",    "Ghimire",    "Pandey",    "Regmi",   "Sapkota",    "KC",        "Bista",
    "Rana",     "Chaudhary",   "Yadav",    "Mahato",     "Sherpa",    "Pradhan", "Amatya",     "Tuladhar",  "Manandhar",
    "Dangol",   "Khatri",      "Bhandari", "Neupane",    "Pokharel",  "Subedi",  "Lamichhane", "Timalsina", "Aryal",
    "Devkota",  "Oli",         "Thakuri",  "Budhathoki", "Rijal",     "Gautam",  "Kafle",      "Baral",     "Luitel",
    "Shahi",    "Malla",       "Tiwari",   "Jha",        "Mishra",    "Sah",
};

// There is no empty entry, so a person without a middle name comes from not drawing here at all.
// Using one of the six multiplies the 4800 two-part names to 28800.
inline constexpr const char* kMiddleNames[] = {
    "Bahadur", "Kumar", "Prasad", "Kumari", "Maya", "Raj",
};

// Entries read "area, city", except "Kirtipur", which stands alone, so code that splits at the
// comma must accept a missing second part. The comma also means that an entry needs quoting in
// comma-separated output. Kathmandu has 14 of the 24 entries, so an even draw favours it.
inline constexpr const char* kLocalities[] = {
    "Baneshwor, Kathmandu",    "Koteshwor, Kathmandu",      "Chabahil, Kathmandu",   "Kalanki, Kathmandu",
    "Balaju, Kathmandu",       "Maharajgunj, Kathmandu",    "Boudha, Kathmandu",     "Kalimati, Kathmandu",
    "Thamel, Kathmandu",       "Baluwatar, Kathmandu",      "Jawalakhel, Lalitpur",  "Pulchowk, Lalitpur",
    "Satdobato, Lalitpur",     "Imadol, Lalitpur",          "Kupondole, Lalitpur",   "Gwarko, Lalitpur",
    "Suryabinayak, Bhaktapur", "Thimi, Bhaktapur",          "Sallaghari, Bhaktapur", "Kirtipur",
    "Tokha, Kathmandu",        "Budhanilkantha, Kathmandu", "Gongabu, Kathmandu",    "Sinamangal, Kathmandu",
};

// Complete names, not fragments to be joined, so there are just 12 different ones and a thirteenth
// draw has to repeat one.
inline constexpr const char* kClinics[] = {
    "Om Clinic",          "Shanti Polyclinic",      "Nava Jeevan Health Care",   "Sahara Dental Clinic",
    "Arogya Poly Clinic", "Sunaulo Parivar Clinic", "Bhaktapur Health Home",     "Sewa Clinic",
    "Mangal Health Post", "Kalyan Nursing Home",    "Swastik Diagnostic Centre", "Pashupati Clinic",
};

}  // namespace carvelo::bench::catalog
