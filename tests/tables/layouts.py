#!/usr/bin/env python3
"""Writes the sources and truth files of the table corpus.

Each document is one line of DOCUMENTS or HELDOUT below: a name, the producer
(html: Chromium, fodt: LibreOffice, tbl: groff), the language, the kind of
document, a seed and the layout's features. The seed picks everything the
features leave open (supplier, items, captions, fonts, widths, row count), so
a line always gives the same document. The truth is written from the data
that is printed, never from a reading of the PDF.

Usage: layouts.py OUTDIR [documents|heldout|NAME-PREFIX]...
Writes the sources into OUTDIR/src (the held-out ones into OUTDIR/heldout/src)
and the .truth files into OUTDIR/documents and OUTDIR/heldout, and prints one
line per document: "folder name producer pages".
"""

import html
import os
import random
import sys
from decimal import ROUND_HALF_UP, Decimal

# Features (space-separated; key=value where a value is given):
#   items=N      item rows (else 3 to 12 by seed)
#   pos, pos10   a position column: 1, 2, 3 or 10, 20, 30
#   art=KIND     article numbers left of the description: digits ("90375"),
#                spaced ("933 08 030"), dashed ("4711-001"), alnum ("KB-2200")
#   unitcol      a unit column; unitinqty: the unit in the quantity's cell ("2 Stk")
#   qtyfirst     the quantity before the article number and description
#   twoline      captions on two lines ("Einzelpreis" over "EUR")
#   tight        captions and cells a single blank apart
#   spaced       rows a few millimetres apart
#   cont         continuation lines under some items ("Packung à 100 Stück")
#   groups       titled groups with their subtotal inside the table
#   pages=N      a table over N pages; repeat: the header on every page;
#                carry: carried-forward lines at each page's foot and head;
#                footer: page numbers at each page's foot
#   priceunit    a unit after the price ("12,50 / m")
#   pack         a pack-size column ("12 x 0,15")
#   discount     a discount column; vat: a VAT column; nototal: no line totals
#   nnbsp        the narrow no-break space as thousands mark, "€" after amounts
#   vatblock     a VAT breakdown after the total; bank: bank and payment block
#   charge       a shipping line below the rows (a line of quantity 1)
#   bigqty       quantities of a thousand and more
#   font=NAME    the font (else by seed)
#   madeas=NAME  the document was first made under that name: its draws follow it
#   c.KEY=TEXT   the caption of column KEY (pos, art, desc, qty, unit, pack,
#                price, disc, vat, total) instead of one by seed: "_" for a
#                blank, "|" between two lines ("c.price=Prix|unitaire")
#   unitword=TEXT  the word after the price ("pro_{u}"), subtotal=TEXT the
#                subtotal's caption ("Summe_Titel_{n}")
# Kinds: invoice, confirmation, quote, delivery (no prices), shop (gross
# prices marked "inkl. MwSt.", the tool must ask).
DOCUMENTS = [
    ("01-rechnung-artikelnummern", "html", "de", "invoice", 11, "pos art=digits unitcol vat bank vatblock"),
    ("02-auftragsbestaetigung-zweizeilig", "tbl", "de", "confirmation", 12, "pos art=spaced unitinqty twoline"),
    ("03-rechnung-karton", "fodt", "de", "invoice", 13, "pos art=digits unitcol cont vat bank"),
    ("04-angebot-titel", "html", "de", "quote", 14, "pos art=dashed unitcol groups items=9"),
    ("05-rechnung-mehrseitig-kopf", "html", "de", "invoice", 15, "pos art=digits unitcol vat pages=2 repeat footer bank vatblock items=40 spaced cont"),
    ("06-lieferschein", "tbl", "de", "delivery", 16, "pos art=digits unitcol cont"),
    ("07-rechnung-uebertrag", "fodt", "de", "invoice", 17, "pos art=alnum unitcol pages=2 carry footer items=26 bank"),
    ("08-rechnung-rabatt-ve", "html", "de", "invoice", 18, "pos10 art=digits pack discount vat"),
    ("09-rechnung-eng", "tbl", "de", "invoice", 19, "pos art=digits unitinqty tight vat"),
    ("10-auftragsbestaetigung-abstand", "fodt", "de", "confirmation", 20, "pos10 art=spaced unitcol spaced twoline"),
    ("11-rechnung-meterpreis", "html", "de", "invoice", 21, "pos art=dashed priceunit unitinqty vat bank"),
    ("12-shop-rechnung-brutto", "html", "de", "shop", 22, "art=alnum vatblock"),
    ("13-invoice-units", "html", "en", "invoice", 23, "art=alnum unitcol vat bank vatblock"),
    ("14-order-confirmation-each", "tbl", "en", "confirmation", 24, "qtyfirst art=digits"),
    ("15-invoice-multipage", "fodt", "en", "invoice", 25, "pos art=dashed unitcol pages=2 repeat footer items=40 spaced cont vat"),
    ("16-delivery-note", "html", "en", "delivery", 26, "pos art=alnum unitinqty cont"),
    ("17-quotation-discount", "fodt", "en", "quote", 27, "pos art=digits discount twoline"),
    ("18-factuur-aantal", "html", "nl", "invoice", 28, "pos art=digits unitcol vat bank vatblock"),
    ("19-orderbevestiging", "tbl", "nl", "confirmation", 29, "pos10 art=spaced unitcol groups items=10"),
    ("20-factuur-meerdere-paginas", "fodt", "nl", "invoice", 30, "pos art=alnum unitinqty pages=2 footer items=38 bank"),
    ("21-pakbon", "fodt", "nl", "delivery", 31, "pos art=digits unitcol"),
    ("22-facture-qte", "html", "fr", "invoice", 32, "pos art=alnum unitcol nnbsp vat bank vatblock"),
    ("23-facture-prix-unitaire", "fodt", "fr", "invoice", 33, "pos art=digits twoline nnbsp vat"),
    ("24-bon-de-commande-libelle", "tbl", "fr", "confirmation", 34, "art=spaced unitcol"),
    ("25-facture-multipage", "html", "fr", "invoice", 35, "pos art=alnum pages=2 repeat footer items=32 nnbsp vat"),
    ("26-bon-de-livraison", "tbl", "fr", "delivery", 36, "pos art=digits cont items=9"),
    ("27-rechnung-mehrseitig-ohne-kopf", "tbl", "de", "invoice", 37, "pos art=digits unitcol pages=2 footer items=40 spaced bank"),
    ("28-rechnung-mehrseitig-wiederholt", "tbl", "de", "invoice", 38, "pos10 art=dashed unitcol pages=2 repeat footer items=40 cont spaced"),
    ("29-rechnung-versand-zwischensumme", "fodt", "de", "invoice", 39, "pos art=digits unitcol groups charge vat"),
    ("30-rechnung-grosse-mengen", "html", "de", "invoice", 40, "pos art=digits unitcol bigqty tight"),
    ("31-shop-order-gross", "fodt", "en", "shop", 41, "art=alnum"),
    ("32-angebot-pro-stueck", "tbl", "de", "quote", 42, "pos art=digits priceunit unitcol spaced"),
    ("33-factuur-korting", "html", "nl", "invoice", 43, "pos art=digits unitcol discount twoline vat"),
    ("34-rechnung-lang", "html", "de", "invoice", 44, "pos art=digits unitcol pages=4 carry footer items=40 spaced cont"),
    ("35-facture-nombre-pu-ht", "fodt", "fr", "invoice", 45, "pos art=digits unitcol nnbsp vat bank c.qty=Nombre c.desc=Libellé c.price=P.U._HT c.total=Montant_HT"),
    ("36-invoice-each", "html", "en", "invoice", 46, "art=digits unitinqty vat c.qty=Units c.art=Product c.price=Each c.total=Amount bank"),
    ("37-auftragsbestaetigung-ve-pro", "tbl", "de", "confirmation", 47, "art=spaced unitcol pack c.pack=VE priceunit unitword=pro_{u} c.price=Preis"),
    ("38-angebot-summe-titel", "html", "de", "quote", 48, "pos10 art=digits unitcol groups items=12 subtotal=Summe_Titel_{n} c.price=Einzelpreis|EUR c.total=Gesamt|EUR"),
    ("39-rechnung-drei-seiten", "fodt", "de", "invoice", 49, "pos art=dashed unitcol pages=3 carry repeat footer items=39 vat cont"),
    ("40-factuur-pakket", "tbl", "nl", "invoice", 50, "pos art=digits unitinqty cont tight vat bank"),
    ("41-auftragsbestaetigung-mehrseitig", "tbl", "de", "confirmation", 51, "pos10 art=spaced unitcol pages=2 repeat footer items=38 spaced cont"),
    # Held out as h05 until it was measured, then moved here.
    ("42-factuur-transport", "html", "nl", "invoice", 105, "pos art=digits unitcol pages=3 carry footer items=36 vat madeas=h05-factuur-uebertrag"),
    # Held out as h16 and h19 until they were measured, then moved here.
    ("43-facture-conditionnement", "tbl", "fr", "invoice", 116, "qtyfirst art=digits unitinqty pack priceunit tight vat c.art=Code c.price=Prix_HT c.total=Total_ligne madeas=h16-facture-conditionnement"),
    ("44-order-confirmation-sections", "fodt", "en", "confirmation", 119, "pos10 art=spaced unitcol groups charge tight items=9 c.qty=Ordered madeas=h19-order-confirmation-sections"),
]

# Kept back from tuning the reader: only measured, never looked at while
# the reader is changed. Other wordings and combinations of the same features.
HELDOUT = [
    ("h01-rechnung-leistungsverzeichnis", "fodt", "de", "invoice", 101, "pos10 art=spaced unitinqty groups twoline vat"),
    ("h02-invoice-pack-size", "html", "en", "invoice", 102, "art=digits pack unitcol discount vat bank"),
    ("h03-lieferschein-mehrseitig", "html", "de", "delivery", 103, "pos art=digits unitcol pages=2 repeat footer items=34 cont"),
    ("h04-facture-remise", "tbl", "fr", "invoice", 104, "pos art=alnum unitcol discount twoline"),
    ("h06-auftragsbestaetigung-ve", "tbl", "de", "confirmation", 106, "qtyfirst art=digits pack tight"),
    ("h07-shop-bestellung", "tbl", "de", "shop", 107, "art=alnum unitinqty"),
    ("h08-quote-per-unit", "html", "en", "quote", 108, "pos10 art=spaced priceunit unitinqty spaced"),
    ("h09-devis-lots", "fodt", "fr", "quote", 109, "pos art=digits unitcol groups nnbsp"),
    ("h10-rechnung-viele-seiten", "fodt", "de", "invoice", 110, "pos art=digits unitcol pages=2 repeat footer items=40 cont vat spaced"),
    ("h11-delivery-note-multipage", "tbl", "en", "delivery", 111, "pos art=dashed unitinqty pages=2 repeat footer items=38 spaced"),
    ("h12-rechnung-nettobetrag", "fodt", "de", "invoice", 112, "art=digits unitinqty discount charge vat bank vatblock"),
    ("h13-rechnung-ve-rabatt-zweizeilig", "html", "de", "invoice", 113, "pos10 art=digits unitcol pack discount twoline vat bank vatblock c.qty=Anz. c.total=Summe|EUR"),
    ("h14-invoice-carried-forward", "tbl", "en", "invoice", 114, "pos art=alnum unitinqty pages=2 carry footer items=30 vat bank"),
    ("h15-pakbon-meerdere-paginas", "html", "nl", "delivery", 115, "pos10 art=dashed unitcol pages=2 footer items=36 cont"),
    ("h17-angebot-titel-zweizeilig", "fodt", "de", "quote", 117, "pos art=alnum unitinqty groups cont twoline items=11"),
    ("h18-webshop-factuur", "html", "nl", "shop", 118, "art=digits unitcol cont vatblock"),
    ("h20-rechnung-uebertrag-drei-seiten", "tbl", "de", "invoice", 120, "pos art=dashed unitcol pages=3 carry repeat footer items=45 spaced vat"),
    ("h21-facture-plusieurs-pages", "fodt", "fr", "invoice", 121, "pos art=digits unitcol pages=2 footer items=48 cont nnbsp vat bank"),
    ("h22-lieferschein-menge-vorn", "tbl", "de", "delivery", 122, "qtyfirst art=spaced unitcol cont twoline c.qty=Liefer-|menge"),
    ("h23-rechnung-rabatt-versand", "tbl", "de", "invoice", 123, "pos10 art=digits unitcol discount twoline charge bank vatblock c.pos=Pos. c.art=Art.-Nr. c.unit=ME"),
    ("h24-invoice-two-pages-repeated", "html", "en", "invoice", 124, "pos art=alnum unitinqty pages=2 repeat footer items=36 cont vat bank c.desc=Item_description"),
    ("h25-factuur-verpakking-per-eenheid", "fodt", "nl", "invoice", 125, "art=digits unitcol pack priceunit tight vat bank c.pack=Verp.eenh."),
    ("h26-bon-de-livraison-deux-pages", "html", "fr", "delivery", 126, "pos10 art=dashed unitcol pages=2 footer items=40 cont c.qty=Qté_livrée"),
    ("h27-angebot-titel-rabatt", "html", "de", "quote", 127, "pos10 art=spaced unitcol groups discount items=12 c.price=Preis|EUR c.disc=Rab.|%"),
    ("h28-shop-invoice-gross", "tbl", "en", "shop", 128, "art=digits unitcol cont vatblock"),
    ("h29-facture-report", "tbl", "fr", "invoice", 129, "pos art=digits unitcol pages=2 carry footer items=34 vat"),
    ("h30-orderbevestiging-aantal-eerst", "fodt", "nl", "confirmation", 130, "qtyfirst art=alnum unitinqty twoline c.qty=Aantal|besteld"),
    ("h31-webshop-rechnung-brutto", "fodt", "de", "shop", 131, "art=digits unitinqty vatblock items=8"),
    ("h32-auftragsbestaetigung-uebertrag-pro-einheit", "fodt", "de", "confirmation", 132, "pos10 art=spaced unitcol pages=3 carry repeat footer items=48 spaced priceunit"),
]

D = Decimal

# description per language, unit kind, price range (cents), reduced rate,
# continuation line per language or None
CATALOG = [
    ({"de": "Kopierpapier A4 80 g", "en": "Copy paper A4 80 gsm", "nl": "Kopieerpapier A4 80 g", "fr": "Papier copieur A4 80 g"}, "box", (1890, 3290), False,
     {"de": "Karton à 5 x 500 Blatt", "en": "Box of 5 x 500 sheets", "nl": "Doos à 5 x 500 vel", "fr": "Carton de 5 x 500 feuilles"}),
    ({"de": "Schraube M4x20 verzinkt", "en": "Screw M4x20 zinc plated", "nl": "Schroef M4x20 verzinkt", "fr": "Vis M4x20 zinguée"}, "pc", (2, 9), False, None),
    ({"de": "Dübel 8 mm", "en": "Wall plug 8 mm", "nl": "Plug 8 mm", "fr": "Cheville 8 mm"}, "pack", (290, 690), False,
     {"de": "Packung à 100 Stück", "en": "Pack of 100", "nl": "Pak à 100 stuks", "fr": "Boîte de 100 pièces"}),
    ({"de": "Kabelbinder 200 mm schwarz", "en": "Cable tie 200 mm black", "nl": "Kabelbinder 200 mm zwart", "fr": "Collier de serrage 200 mm noir"}, "pack", (349, 899), False,
     {"de": "Beutel à 100 Stück", "en": "Bag of 100", "nl": "Zak à 100 stuks", "fr": "Sachet de 100"}),
    ({"de": "Akku-Bohrschrauber 18 V", "en": "Cordless drill 18 V", "nl": "Accuboormachine 18 V", "fr": "Perceuse-visseuse sans fil 18 V"}, "pc", (14900, 32900), False,
     {"de": "inkl. 2 Akkus und Ladegerät", "en": "incl. 2 batteries and charger", "nl": "incl. 2 accu's en lader", "fr": "avec 2 batteries et chargeur"}),
    ({"de": "Kupferrohr 15 mm", "en": "Copper pipe 15 mm", "nl": "Koperen buis 15 mm", "fr": "Tube cuivre 15 mm"}, "m", (645, 1290), False, None),
    ({"de": "Mantelleitung NYM-J 3x1,5", "en": "Installation cable 3x1.5 mm²", "nl": "Installatiekabel 3x1,5 mm²", "fr": "Câble R2V 3G1,5"}, "m", (79, 189), False,
     {"de": "Ring à 100 m", "en": "Coil of 100 m", "nl": "Rol à 100 m", "fr": "Couronne de 100 m"}),
    ({"de": "Arbeitshandschuhe Gr. 10", "en": "Work gloves size 10", "nl": "Werkhandschoenen maat 10", "fr": "Gants de travail T10"}, "pair", (250, 690), False, None),
    ({"de": "Kaffee Crema ganze Bohne 1 kg", "en": "Coffee beans 1 kg", "nl": "Koffiebonen 1 kg", "fr": "Café en grains 1 kg"}, "pack", (1290, 2190), True, None),
    ({"de": "Mineralwasser still", "en": "Still mineral water", "nl": "Mineraalwater plat", "fr": "Eau minérale plate"}, "box", (399, 799), True,
     {"de": "Kasten 12 x 0,75 l", "en": "Crate of 12 x 0.75 l", "nl": "Krat 12 x 0,75 l", "fr": "Caisse de 12 x 0,75 l"}),
    ({"de": "Ordner A4 breit blau", "en": "Lever arch file A4 blue", "nl": "Ordner A4 breed blauw", "fr": "Classeur A4 dos large bleu"}, "pc", (189, 349), False, None),
    ({"de": "Kugelschreiber blau", "en": "Ballpoint pen blue", "nl": "Balpen blauw", "fr": "Stylo bille bleu"}, "pc", (35, 129), False, None),
    ({"de": "Toner schwarz TN-2420", "en": "Toner black TN-2420", "nl": "Toner zwart TN-2420", "fr": "Toner noir TN-2420"}, "pc", (4990, 8990), False, None),
    ({"de": "Bürostuhl ergonomisch", "en": "Ergonomic office chair", "nl": "Bureaustoel ergonomisch", "fr": "Fauteuil de bureau ergonomique"}, "pc", (18900, 45900), False,
     {"de": "Farbe anthrazit, Armlehnen verstellbar", "en": "colour anthracite, adjustable arms", "nl": "kleur antraciet, verstelbare armleuningen", "fr": "coloris anthracite, accoudoirs réglables"}),
    ({"de": "Schreibtisch 160 x 80 cm", "en": "Desk 160 x 80 cm", "nl": "Bureau 160 x 80 cm", "fr": "Bureau 160 x 80 cm"}, "pc", (24900, 58900), False, None),
    ({"de": "Handseife Nachfüllbeutel 5 l", "en": "Hand soap refill 5 l", "nl": "Handzeep navulling 5 l", "fr": "Savon mains recharge 5 l"}, "pc", (990, 1890), False, None),
    ({"de": "Papierhandtücher Zickzack", "en": "Paper towels z-fold", "nl": "Papieren handdoeken z-vouw", "fr": "Essuie-mains papier pliage Z"}, "box", (2190, 3990), False,
     {"de": "Karton à 20 x 200 Blatt", "en": "Case of 20 x 200 sheets", "nl": "Doos à 20 x 200 vel", "fr": "Carton de 20 x 200 feuilles"}),
    ({"de": "Montage Heizkörper", "en": "Radiator installation", "nl": "Montage radiator", "fr": "Pose radiateur"}, "hour", (4800, 7200), False, None),
    ({"de": "Thermostatventil DN 15", "en": "Thermostatic valve DN 15", "nl": "Thermostaatkraan DN 15", "fr": "Robinet thermostatique DN 15"}, "pc", (1890, 3590), False, None),
    ({"de": "LED-Panel 60 x 60 cm 36 W", "en": "LED panel 60 x 60 cm 36 W", "nl": "LED-paneel 60 x 60 cm 36 W", "fr": "Dalle LED 60 x 60 cm 36 W"}, "pc", (3990, 8990), False,
     {"de": "4000 K, inkl. Treiber", "en": "4000 K, driver included", "nl": "4000 K, incl. driver", "fr": "4000 K, driver inclus"}),
    ({"de": "Sicherheitsschuhe S3 Gr. 43", "en": "Safety boots S3 size 9", "nl": "Veiligheidsschoenen S3 maat 43", "fr": "Chaussures de sécurité S3 P43"}, "pair", (5990, 11900), False, None),
    ({"de": "Spanplattenschraube 4x40", "en": "Chipboard screw 4x40", "nl": "Spaanplaatschroef 4x40", "fr": "Vis aggloméré 4x40"}, "pack", (590, 1290), False,
     {"de": "Packung à 500 Stück", "en": "Pack of 500", "nl": "Pak à 500 stuks", "fr": "Boîte de 500 pièces"}),
    ({"de": "Tee Earl Grey 100 Beutel", "en": "Earl Grey tea 100 bags", "nl": "Thee Earl Grey 100 zakjes", "fr": "Thé Earl Grey 100 sachets"}, "pack", (390, 790), True, None),
    ({"de": "Klebeband transparent 50 mm", "en": "Packing tape clear 50 mm", "nl": "Plakband transparant 50 mm", "fr": "Ruban adhésif transparent 50 mm"}, "roll", (149, 399), False, None),
    ({"de": "Fliesenkleber flexibel 25 kg", "en": "Tile adhesive flexible 25 kg", "nl": "Tegellijm flexibel 25 kg", "fr": "Colle carrelage flexible 25 kg"}, "bag", (1290, 2490), False, None),
    ({"de": "Silikon sanitär weiß 310 ml", "en": "Sanitary silicone white 310 ml", "nl": "Sanitairsiliconen wit 310 ml", "fr": "Silicone sanitaire blanc 310 ml"}, "pc", (449, 899), False, None),
    ({"de": "Abdeckfolie 4 x 5 m", "en": "Dust sheet 4 x 5 m", "nl": "Afdekfolie 4 x 5 m", "fr": "Bâche de protection 4 x 5 m"}, "pc", (199, 499), False, None),
    ({"de": "Holzbauschraube 8x120", "en": "Timber screw 8x120", "nl": "Houtbouwschroef 8x120", "fr": "Vis bois 8x120"}, "pc", (21, 68), False, None),
    ({"de": "Druckerpapier A3", "en": "Printer paper A3", "nl": "Printpapier A3", "fr": "Papier imprimante A3"}, "pack", (990, 1590), False,
     {"de": "Paket à 500 Blatt", "en": "Ream of 500 sheets", "nl": "Pak à 500 vel", "fr": "Ramette de 500 feuilles"}),
    ({"de": "Orangensaft 1 l", "en": "Orange juice 1 l", "nl": "Sinaasappelsap 1 l", "fr": "Jus d'orange 1 l"}, "box", (1190, 1790), True,
     {"de": "Kiste 6 x 1 l", "en": "Case of 6 x 1 l", "nl": "Doos 6 x 1 l", "fr": "Carton de 6 x 1 l"}),
]

UNITS = {
    "de": {"pc": "Stk", "box": "Ktn", "pack": "Pkg", "m": "m", "pair": "Paar", "hour": "Std", "roll": "Rolle", "bag": "Sack"},
    "en": {"pc": "pcs", "box": "box", "pack": "pack", "m": "m", "pair": "pair", "hour": "hrs", "roll": "roll", "bag": "bag"},
    "nl": {"pc": "st", "box": "doos", "pack": "pak", "m": "m", "pair": "paar", "hour": "uur", "roll": "rol", "bag": "zak"},
    "fr": {"pc": "pce", "box": "carton", "pack": "boîte", "m": "m", "pair": "paire", "hour": "h", "roll": "rlx", "bag": "sac"},
}
# The word in the quantity's cell ("3 BOX") where the unit stands there.
QTY_UNITS = {
    "de": {"pc": "Stk", "box": "BOX", "pack": "Pck", "m": "m", "pair": "Paar", "hour": "Std", "roll": "Rll", "bag": "Sack"},
    "en": {"pc": "pcs", "box": "BOX", "pack": "PK", "m": "m", "pair": "pr", "hour": "hrs", "roll": "RL", "bag": "bag"},
    "nl": {"pc": "st", "box": "DS", "pack": "pak", "m": "m", "pair": "paar", "hour": "uur", "roll": "rol", "bag": "zak"},
    "fr": {"pc": "u", "box": "CTN", "pack": "bte", "m": "m", "pair": "pr", "hour": "h", "roll": "rl", "bag": "sac"},
}
RATES = {"de": (D(19), D(7)), "en": (D(20), D(5)), "nl": (D(21), D(9)), "fr": (D(20), D("5.5"))}

# Captions per column: one-line variants and two-line variants.
CAPTIONS = {
    "de": {
        "pos": ["Pos", "Pos.", "Position"], "art": ["Art.-Nr.", "Artikel-Nr.", "Artikelnummer", "Artikel"],
        "desc": ["Bezeichnung", "Artikelbezeichnung", "Beschreibung", "Text"], "qty": ["Menge", "Anzahl", "Stück"],
        "unit": ["Einheit", "ME"], "pack": ["VE", "Verp.-Einh."], "price": ["Einzelpreis", "E-Preis", "Preis"],
        "disc": ["Rabatt", "Rabatt %", "Rab.%"], "vat": ["MwSt", "USt.", "MwSt.-%"], "total": ["Gesamt", "Gesamtpreis", "Betrag"],
        "price2": [("Einzelpreis", "EUR"), ("Preis", "je Einheit")], "total2": [("Gesamt", "EUR"), ("Gesamtpreis", "netto")],
        "qty2": [("Menge", "")], "disc2": [("Rabatt", "%")], "vat2": [("MwSt", "%")],
        "shopprice": ["Preis inkl. MwSt.", "Einzelpreis (brutto)"], "shoptotal": ["Summe", "Gesamt"],
    },
    "en": {
        "pos": ["No.", "Line", "Pos"], "art": ["Item no.", "Product", "Item", "Part no."],
        "desc": ["Description", "Product description", "Item description"], "qty": ["Qty", "Quantity", "Units"],
        "unit": ["Unit", "UoM"], "pack": ["Pack", "Pack size"], "price": ["Unit price", "Each", "Price"],
        "disc": ["Disc. %", "Discount"], "vat": ["VAT", "VAT %", "Tax"], "total": ["Amount", "Total", "Net"],
        "price2": [("Unit", "price"), ("Price", "each")], "total2": [("Line", "total"), ("Amount", "GBP")],
        "qty2": [("Qty", "")], "disc2": [("Disc.", "%")], "vat2": [("VAT", "rate")],
        "shopprice": ["Price incl. VAT"], "shoptotal": ["Total"],
    },
    "nl": {
        "pos": ["Pos", "Regel", "Nr."], "art": ["Artikelnr.", "Artikel", "Art.nr."],
        "desc": ["Omschrijving", "Artikelomschrijving"], "qty": ["Aantal"], "unit": ["Eenheid", "Eenh."],
        "pack": ["Verp.", "Verpakking"], "price": ["Prijs", "Stukprijs", "Eenheidsprijs"], "disc": ["Korting", "Korting %"],
        "vat": ["BTW", "BTW %"], "total": ["Bedrag", "Totaal"],
        "price2": [("Prijs", "per stuk"), ("Stukprijs", "EUR")], "total2": [("Bedrag", "EUR"), ("Totaal", "excl. BTW")],
        "qty2": [("Aantal", "")], "disc2": [("Korting", "%")], "vat2": [("BTW", "%")],
        "shopprice": ["Prijs incl. BTW"], "shoptotal": ["Totaal"],
    },
    "fr": {
        "pos": ["Pos.", "N°", "Ligne"], "art": ["Réf.", "Référence", "Code article"],
        "desc": ["Désignation", "Libellé", "Description"], "qty": ["Qté", "Quantité", "Nombre"], "unit": ["Unité", "U."],
        "pack": ["Cond.", "Conditionnement"], "price": ["P.U. HT", "Prix unitaire", "PU HT"], "disc": ["Remise", "Rem. %"],
        "vat": ["TVA", "Taux TVA"], "total": ["Montant HT", "Total HT", "Montant"],
        "price2": [("Prix", "unitaire"), ("P.U.", "HT")], "total2": [("Montant", "HT"), ("Total", "HT")],
        "qty2": [("Qté", "")], "disc2": [("Remise", "%")], "vat2": [("Taux", "TVA")],
        "shopprice": ["Prix TTC"], "shoptotal": ["Total TTC"],
    },
}

TITLES = {
    "de": {"invoice": "Rechnung", "confirmation": "Auftragsbestätigung", "quote": "Angebot", "delivery": "Lieferschein", "shop": "Rechnung"},
    "en": {"invoice": "Invoice", "confirmation": "Order Confirmation", "quote": "Quotation", "delivery": "Delivery Note", "shop": "Order Invoice"},
    "nl": {"invoice": "Factuur", "confirmation": "Orderbevestiging", "quote": "Offerte", "delivery": "Pakbon", "shop": "Factuur"},
    "fr": {"invoice": "Facture", "confirmation": "Confirmation de commande", "quote": "Devis", "delivery": "Bon de livraison", "shop": "Facture"},
}
META = {
    "de": {"number": {"invoice": "Rechnungs-Nr.", "confirmation": "Auftrags-Nr.", "quote": "Angebots-Nr.", "delivery": "Lieferschein-Nr.", "shop": "Rechnungsnummer"},
           "date": "Datum", "customer": "Kunden-Nr.", "order": "Ihre Bestellung", "page": "Seite", "of": "von"},
    "en": {"number": {"invoice": "Invoice no.", "confirmation": "Order no.", "quote": "Quote no.", "delivery": "Delivery no.", "shop": "Invoice number"},
           "date": "Date", "customer": "Customer no.", "order": "Your order", "page": "Page", "of": "of"},
    "nl": {"number": {"invoice": "Factuurnummer", "confirmation": "Ordernummer", "quote": "Offertenummer", "delivery": "Pakbonnummer", "shop": "Factuurnummer"},
           "date": "Datum", "customer": "Klantnummer", "order": "Uw bestelling", "page": "Pagina", "of": "van"},
    "fr": {"number": {"invoice": "Facture n°", "confirmation": "Commande n°", "quote": "Devis n°", "delivery": "Bon n°", "shop": "Facture n°"},
           "date": "Date", "customer": "Code client", "order": "Votre commande", "page": "Page", "of": "sur"},
}
INTRO = {
    "de": {"invoice": "Wir berechnen Ihnen für unsere Lieferung:", "confirmation": "Vielen Dank für Ihren Auftrag. Wir bestätigen wie folgt:",
           "quote": "Gerne bieten wir Ihnen freibleibend an:", "delivery": "Wir liefern Ihnen folgende Ware:", "shop": "Vielen Dank für Ihre Bestellung in unserem Online-Shop."},
    "en": {"invoice": "We invoice you for the following goods:", "confirmation": "Thank you for your order, which we confirm as follows:",
           "quote": "We are pleased to quote as follows:", "delivery": "Please find enclosed:", "shop": "Thank you for shopping with us."},
    "nl": {"invoice": "Wij brengen u het volgende in rekening:", "confirmation": "Hartelijk dank voor uw bestelling. Wij bevestigen:",
           "quote": "Graag bieden wij u vrijblijvend aan:", "delivery": "Hierbij leveren wij u:", "shop": "Bedankt voor uw bestelling in onze webshop."},
    "fr": {"invoice": "Veuillez trouver ci-dessous le détail de notre livraison :", "confirmation": "Nous vous remercions de votre commande et la confirmons comme suit :",
           "quote": "Nous avons le plaisir de vous proposer :", "delivery": "Nous vous livrons les articles suivants :", "shop": "Merci pour votre commande sur notre boutique en ligne."},
}
SUPPLIERS = {
    "de": [("Schneider & Kolb Werkzeughandel GmbH", "Gewerbestraße 14 · 70565 Stuttgart", "Telefon 0711 78 45 12-0", "USt-IdNr. DE 298 114 377", "Kreissparkasse Esslingen · IBAN DE41 6115 0020 0102 3344 55 · BIC ESSLDE66XXX"),
           ("Bürobedarf Hansen KG", "Am Sandtorkai 8 · 20457 Hamburg", "Tel. 040 36 91 22-0", "USt-IdNr. DE 811 447 209", "Hamburger Sparkasse · IBAN DE12 2005 0550 1234 5678 90 · BIC HASPDEHHXXX"),
           ("Elektro Brunner GmbH & Co. KG", "Industriering 22 · 86899 Landsberg am Lech", "Telefon 08191 94 77-0", "USt-IdNr. DE 131 556 870", "VR Bank Landsberg · IBAN DE70 7009 1600 0004 4455 66 · BIC GENODEF1DSS"),
           ("Haustechnik Vogt e.K.", "Lindenallee 3 · 04109 Leipzig", "Tel. 0341 22 55 80", "Steuer-Nr. 231/123/45678", "Sparkasse Leipzig · IBAN DE55 8605 5592 1100 2233 44 · BIC WELADE8LXXX")],
    "en": [("Liffey Office Supplies Ltd", "Unit 12, Parkwest Business Park · Dublin 12", "Tel. +353 1 620 4418", "VAT IE 6388047V", "AIB · IBAN IE29 AIBK 9311 5212 3456 78 · BIC AIBKIE2D"),
           ("Thames Industrial Fixings Ltd", "4 Riverside Way · Reading RG1 3DP", "Tel. 0118 496 0123", "VAT GB 123 4567 89", "Barclays · Sort code 20-00-00 · Account 12345678")],
    "nl": [("Van der Berg Kantoorartikelen B.V.", "Keizersgracht 221 · 1016 DV Amsterdam", "Tel. 020 555 0142", "BTW NL8123.45.678.B01", "ING · IBAN NL91 INGB 0001 2345 67 · BIC INGBNL2A"),
           ("Technische Groothandel De Vries", "Industrieweg 40 · 3044 AS Rotterdam", "Tel. 010 444 8899", "BTW NL8567.12.334.B01", "Rabobank · IBAN NL20 RABO 0300 0654 32 · BIC RABONL2U")],
    "fr": [("Fournitures Lefèvre SARL", "12, rue des Tanneurs · 69002 Lyon", "Tél. 04 72 41 18 90", "TVA FR 41 512 345 678", "Crédit Lyonnais · IBAN FR76 3000 2005 5000 0012 3456 789 · BIC CRLYFRPP"),
           ("Quincaillerie Moreau & Fils", "8, avenue Jean Jaurès · 44000 Nantes", "Tél. 02 40 12 34 56", "TVA FR 09 431 876 552", "Banque Populaire · IBAN FR76 1380 7000 1234 5678 9012 345 · BIC CCBPFRPPNAN")],
}
CUSTOMERS = {
    "de": ["Bauunternehmung Kessler GmbH\nMaterialwirtschaft\nRuhrorter Straße 3\n47119 Duisburg", "Praxis Dr. Lehmann\nFrau Anja Lehmann\nMarktplatz 5\n89073 Ulm"],
    "en": ["Brennan Architects\nAccounts Payable\n17 Harcourt Street\nDublin 2", "Oakfield Primary School\nThe Bursar\nOakfield Road\nLeeds LS6 2AB"],
    "nl": ["Bouwbedrijf Jansen B.V.\nt.a.v. inkoop\nHavenstraat 12\n3511 AB Utrecht", "Tandartspraktijk Smit\nDorpsstraat 8\n5611 CC Eindhoven"],
    "fr": ["SARL Bâtiment Dupuis\nService achats\n3, place Bellecour\n69002 Lyon", "Cabinet Roux Architectes\n14, boulevard Voltaire\n75011 Paris"],
}
TOTALS = {
    "de": {"net": ["Summe netto", "Nettobetrag", "Warenwert netto", "Gesamt netto"], "vat": "zzgl. {r} % MwSt.", "gross": ["Gesamtbetrag", "Rechnungsbetrag", "Endbetrag EUR"],
           "group": "Titel {n}", "subtotal": ["Summe Titel {n}", "Zwischensumme Titel {n}"], "carry": "Übertrag", "charge": "Versandkosten",
           "shopgross": "Gesamtsumme (inkl. MwSt.)", "shopvat": "darin enthalten {r} % MwSt.",
           "vatblock": ("MwSt-Satz", "Netto", "MwSt", "Brutto"), "pay": "Zahlbar innerhalb von 14 Tagen netto, bei Zahlung innerhalb 8 Tagen 2 % Skonto.",
           "bankhead": "Bankverbindung"},
    "en": {"net": ["Subtotal", "Net total", "Total excl. VAT"], "vat": "VAT {r} %", "gross": ["Total due", "Invoice total", "Total"],
           "group": "Section {n}", "subtotal": ["Total section {n}"], "carry": "Carried forward", "charge": "Carriage",
           "shopgross": "Order total (incl. VAT)", "shopvat": "includes VAT {r} %",
           "vatblock": ("VAT rate", "Net", "VAT", "Gross"), "pay": "Payment due within 30 days of the invoice date.", "bankhead": "Bank details"},
    "nl": {"net": ["Totaal excl. BTW", "Subtotaal", "Netto bedrag"], "vat": "BTW {r} %", "gross": ["Totaal incl. BTW", "Te betalen"],
           "group": "Hoofdstuk {n}", "subtotal": ["Subtotaal hoofdstuk {n}"], "carry": "Transport", "charge": "Verzendkosten",
           "shopgross": "Totaal (incl. BTW)", "shopvat": "waarvan BTW {r} %",
           "vatblock": ("BTW-tarief", "Netto", "BTW", "Bruto"), "pay": "Betaling binnen 14 dagen na factuurdatum.", "bankhead": "Bankgegevens"},
    "fr": {"net": ["Total HT", "Montant HT", "Net HT"], "vat": "TVA {r} %", "gross": ["Total TTC", "Net à payer"],
           "group": "Lot {n}", "subtotal": ["Sous-total lot {n}"], "carry": "Report", "charge": "Frais de port",
           "shopgross": "Total TTC", "shopvat": "dont TVA {r} %",
           "vatblock": ("Taux", "Base HT", "TVA", "TTC"), "pay": "Paiement à 30 jours date de facture. Pas d'escompte pour paiement anticipé.",
           "bankhead": "Coordonnées bancaires"},
}
GROUP_NAMES = {"de": ["Rohbau", "Elektroinstallation", "Büroausstattung", "Verbrauchsmaterial"],
               "en": ["Hardware", "Consumables", "Furniture", "Installation"],
               "nl": ["Ruwbouw", "Installatie", "Kantoorinrichting", "Verbruiksmateriaal"],
               "fr": ["Gros œuvre", "Électricité", "Mobilier", "Consommables"]}
PRICE_UNIT_WORDS = {"de": ["/ {u}", "pro {u}", "je {u}"], "en": ["/ {u}", "per {u}"], "nl": ["per {u}", "/ {u}"], "fr": ["/ {u}", "par {u}"]}
VARIANT = {"de": "Ausf.", "en": "type", "nl": "type", "fr": "modèle"}
HTML_FONTS = ["Liberation Sans", "Liberation Serif", "DejaVu Sans", "DejaVu Sans Condensed", "Nimbus Sans", "Liberation Sans Narrow", "DejaVu Serif"]
GROFF_FONTS = ["H", "T", "HN", "P", "N"]


def cents(value):
    return value.quantize(D("0.01"), rounding=ROUND_HALF_UP)


def amount(value, lang, places=2, nnbsp=False):
    """A number as the language prints it, grouped by thousands."""
    text = f"{value:,.{places}f}"  # 1,234.50
    if lang == "en":
        return text
    group = {"de": ".", "nl": ".", "fr": "\u202f" if nnbsp else "\u00a0"}[lang]
    return text.replace(",", "\x00").replace(".", ",").replace("\x00", group)


def german(value):
    return amount(value, "de")


def plain(value):
    """The truth's form: '.' as decimal mark, no trailing zeros, no leading zero."""
    text = format(value.normalize(), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    if text.startswith("0."):
        text = text[1:]
    return text or "0"


class Doc:
    def __init__(self, name, producer, lang, kind, seed, features):
        self.name, self.producer, self.lang, self.kind, self.seed = name, producer, lang, kind, seed
        self.f = {}
        for word in features.split():
            key, _, value = word.partition("=")
            self.f[key] = value or True
        self.r = random.Random(seed * 7919 + len(self.f.get("madeas", name)))
        self.make()

    def has(self, key):
        return key in self.f

    def make(self):
        r, lang, kind = self.r, self.lang, self.kind
        self.priced = kind != "delivery"
        self.gross = kind == "shop"
        self.supplier = r.choice(SUPPLIERS[lang])
        self.customer = r.choice(CUSTOMERS[lang]).split("\n")
        self.font = self.f.get("font") or r.choice(GROFF_FONTS if self.producer == "tbl" else HTML_FONTS)
        day = 1 + self.seed % 27
        self.date = {"en": f"{day:02d}/02/2027", "fr": f"{day:02d}/02/2027"}.get(lang, f"{day:02d}.02.2027")
        self.number = f"{2027}-{1000 + self.seed * 37 % 9000:04d}"
        self.custno = str(10000 + self.seed * 131 % 89999)
        self.orderno = f"4500{self.seed * 977 % 100000:05d}"
        count = int(self.f.get("items", 0)) or r.randint(3, 12)
        rates = RATES[lang]
        pos_step = 10 if self.has("pos10") else 1
        self.items = []
        catalog = CATALOG[:]
        r.shuffle(catalog)
        for i in range(count):
            names, ukind, (lo, hi), reduced, cont = catalog[i % len(catalog)]
            desc = names[lang] if i < len(catalog) else f"{names[lang]} {VARIANT[lang]} {'BCDEFG'[i // len(catalog) - 1]}"
            price = D(r.randint(lo, hi)) / 100
            places = 4 if price < D("0.1") else (3 if price < 1 and r.random() < 0.3 else 2)
            if places > 2:
                price = D(r.randint(lo * 100, hi * 100)) / 10000
                price = price.quantize(D(1).scaleb(-places))
            if ukind in ("pc", "pack") and price < 1:
                qty = D(r.choice([100, 200, 250, 500, 1000, 2000] if self.has("bigqty") else [50, 100, 200, 250, 500]))
            elif ukind == "m":
                qty = D(r.choice([5, 10, 12.5, 25, 50, 100])).quantize(D("0.1")).normalize()
            elif ukind == "hour":
                qty = D(r.choice([2, 3.5, 4, 6.5, 8])).quantize(D("0.1")).normalize()
            else:
                qty = D(r.choice([1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 24, 30]))
            if self.has("bigqty") and r.random() < 0.4:
                qty = D(r.choice([1000, 1200, 1500, 2500, 5000]))
                price = D(r.randint(2, 60)) / 1000
                places = 3
            disc = D(r.choice([0, 0, 5, 10, 12.5, 15, 20])) if self.has("discount") else D(0)
            rate = rates[1] if reduced else rates[0]
            item = {
                "pos": str((i + 1) * pos_step), "desc": desc, "ukind": ukind, "qty": qty, "price": price, "places": places,
                "disc": disc, "rate": rate, "cont": cont[lang] if cont and self.has("cont") and r.random() < 0.6 else None,
                "art": self.article(i), "pack": r.choice(["12 x 0,15", "6 x 1,5", "10", "1/50", "24 x 0,33", "5"]) if lang != "en"
                else r.choice(["12 x 0.15", "6 x 1.5", "10", "1/50", "24 x 0.33", "5"]),
            }
            net = (price * (100 - disc) / 100).quantize(D("0.000001"), rounding=ROUND_HALF_UP) if disc else price
            item["net"] = net
            item["total"] = cents(qty * net)
            self.items.append(item)
        self.charge = D(r.choice(["5.90", "9.50", "12.00", "24.90"])) if self.has("charge") else None
        self.net_total = sum((i["total"] for i in self.items), D(0)) + (self.charge or D(0))
        self.columns()

    def article(self, i):
        kind = self.f.get("art")
        r = self.r
        if kind == "digits":
            return str(r.randint(10000, 99999)) if r.random() < 0.7 else str(r.randint(100000, 999999))
        if kind == "spaced":
            return f"{r.randint(100, 999)} {r.randint(0, 99):02d} {r.randint(0, 999):03d}"
        if kind == "dashed":
            return f"{r.randint(1000, 9999)}-{r.randint(0, 999):03d}"
        if kind == "alnum":
            return f"{r.choice(['KB', 'ST', 'VK', 'LS', 'AB', 'MX'])}-{r.randint(100, 9999)}"
        return ""

    def columns(self):
        r, lang = self.r, self.lang
        caps = CAPTIONS[lang]
        two = self.has("twoline")

        def cap(key):
            if "c." + key in self.f:
                first, _, second = self.f["c." + key].replace("_", " ").partition("|")
                return (first, second)
            if two and key + "2" in caps:
                return r.choice(caps[key + "2"])
            return (r.choice(caps[key]), "")

        cols = []
        if self.has("pos") or self.has("pos10"):
            cols.append(("pos", cap("pos"), "r"))
        qty = ("qty", cap("qty"), "r")
        art = ("art", cap("art"), "l") if self.f.get("art") else None
        desc = ("desc", cap("desc"), "l")
        if self.has("qtyfirst"):
            cols += [qty] + ([art] if art else []) + [desc]
        else:
            cols += ([art] if art else []) + [desc, qty]
        if self.has("unitcol"):
            cols.append(("unit", cap("unit"), "l"))
        if self.has("pack"):
            cols.append(("pack", cap("pack"), "r"))
        if self.priced:
            if self.gross:
                cols.append(("price", (r.choice(caps["shopprice"]), ""), "r"))
            else:
                cols.append(("price", cap("price"), "r"))
            if self.has("discount"):
                cols.append(("disc", cap("disc"), "r"))
            if self.has("vat"):
                cols.append(("vat", cap("vat"), "r"))
            if not self.has("nototal"):
                cols.append(("total", (r.choice(caps["shoptotal"]), "") if self.gross else cap("total"), "r"))
        self.cols = cols
        self.currency = "€" if self.has("nnbsp") else ""
        self.price_unit_word = r.choice(PRICE_UNIT_WORDS[lang])
        if "unitword" in self.f:
            self.price_unit_word = self.f["unitword"].replace("_", " ")
        self.vat_style = r.choice(["{r}%", "{r} %", "{r}"])

    # -- cells --
    def num(self, value, places=2):
        text = amount(value, self.lang, places, self.has("nnbsp"))
        return f"{text}\u00a0€" if self.currency else text

    def cell(self, key, it):
        lang = self.lang
        if key == "pos":
            return it["pos"]
        if key == "art":
            return it["art"]
        if key == "desc":
            return it["desc"]
        if key == "qty":
            q = it["qty"]
            text = amount(q, lang, 0 if q == q.to_integral() else 1, self.has("nnbsp"))
            if self.has("unitinqty"):
                text += " " + QTY_UNITS[lang][it["ukind"]]
            return text
        if key == "unit":
            return UNITS[lang][it["ukind"]]
        if key == "pack":
            return it["pack"]
        if key == "price":
            text = self.num(it["price"], it["places"])
            if self.has("priceunit"):
                text += " " + self.price_unit_word.format(u=self.unit_truth(it) or UNITS[lang][it["ukind"]])
            return text
        if key == "disc":
            d = it["disc"]
            return "" if not d else self.vat_style.format(r=amount(d, lang, 0 if d == d.to_integral() else 1))
        if key == "vat":
            v = it["rate"]
            return self.vat_style.format(r=amount(v, lang, 0 if v == v.to_integral() else 1))
        if key == "total":
            return self.num(it["total"])
        raise KeyError(key)

    def unit_truth(self, it):
        if self.has("unitcol"):
            return UNITS[self.lang][it["ukind"]]
        if self.has("unitinqty"):
            return QTY_UNITS[self.lang][it["ukind"]]
        return ""

    def truth(self):
        if not self.priced:
            sumline = "Keine Belegsumme gefunden"
        else:
            sumline = "Summe stimmt: " + german(self.gross_total() if self.gross else self.net_total)
        out = [f"# sum: {sumline}", f"# exit: {3 if self.gross else 0}",
               "Quantity\tUnit\tDeliverNumber\tDescription1\tPrice\tTaxRate"]
        for it in self.items:
            desc = it["desc"] + (" " + it["cont"] if it["cont"] else "")
            if self.producer == "tbl":
                desc = desc.replace("'", "\u2019")  # groff prints the apostrophe as a closing quote
            price = plain(it["net"]) if self.priced else ""
            rate = plain(it["rate"]) if self.has("vat") else "TAXH"
            out.append("\t".join([plain(it["qty"]), self.unit_truth(it), it["art"], desc, price, rate]))
        if self.charge:
            out.append("\t".join(["1", "", "", TOTALS[self.lang]["charge"], plain(self.charge), "TAXH"]))
        return "\n".join(out) + "\n"

    def gross_total(self):
        return self.net_total

    # -- the table's body: items, group headings, subtotals, carried totals --
    def body(self):
        """Rows: ('item', it) | ('group', text) | ('sub', label, amount)."""
        rows = []
        if self.has("groups"):
            names = GROUP_NAMES[self.lang]
            n = min(3, max(2, len(self.items) // 3))
            size = -(-len(self.items) // n)
            t = TOTALS[self.lang]
            label = self.r.choice(t["subtotal"])
            if "subtotal" in self.f:
                label = self.f["subtotal"].replace("_", " ")
            for g in range(n):
                chunk = self.items[g * size:(g + 1) * size]
                if not chunk:
                    continue
                rows.append(("group", t["group"].format(n=g + 1) + " " + names[g % len(names)]))
                rows += [("item", it) for it in chunk]
                rows.append(("sub", label.format(n=g + 1), self.num(sum((i["total"] for i in chunk), D(0)))))
        else:
            rows = [("item", it) for it in self.items]
        return rows

    def pages_plan(self):
        """Manual pages for carried totals: lists of body rows per page."""
        rows = self.body()
        pages = int(self.f.get("pages", 1))
        if not self.has("carry") or pages < 2:
            return None
        per = -(-len(rows) // pages)
        plan = [rows[i:i + per] for i in range(0, len(rows), per)]
        label = TOTALS[self.lang]["carry"]
        running = D(0)
        out = []
        for p, chunk in enumerate(plan):
            page = []
            if p:
                page.append(("sub", label, self.num(running)))
            page += chunk
            running += sum((row[1]["total"] for row in chunk if row[0] == "item"), D(0))
            if p + 1 < len(plan):
                page.append(("sub", label, self.num(running)))
            out.append(page)
        return out

    def totals(self):
        """The lines below the table: (label, amount, bold)."""
        t, lang = TOTALS[self.lang], self.lang
        lines = []
        if not self.priced:
            return lines
        if self.charge:
            lines.append((t["charge"], self.num(self.charge), False))
        if self.gross:
            lines.append((t["shopgross"], self.num(self.net_total), True))
            for rate in sorted({i["rate"] for i in self.items}, reverse=True):
                base = sum((i["total"] for i in self.items if i["rate"] == rate), D(0))
                text = amount(rate, lang, 0 if rate == rate.to_integral() else 1)
                lines.append((t["shopvat"].format(r=text), self.num(cents(base * rate / (100 + rate))), False))
            return lines
        lines.append((self.r.choice(t["net"]), self.num(self.net_total), True))
        vat = D(0)
        for rate in sorted({i["rate"] for i in self.items}, reverse=True):
            base = sum((i["total"] for i in self.items if i["rate"] == rate), D(0))
            if rate == RATES[lang][0]:
                base += self.charge or D(0)
            v = cents(base * rate / 100)
            vat += v
            lines.append((t["vat"].format(r=amount(rate, lang, 0 if rate == rate.to_integral() else 1)), self.num(v), False))
        lines.append((self.r.choice(t["gross"]), self.num(self.net_total + vat), True))
        return lines

    def vat_breakdown(self):
        if not self.has("vatblock") or not self.priced:
            return None
        t, lang = TOTALS[self.lang], self.lang
        rows = [list(t["vatblock"])]
        for rate in sorted({i["rate"] for i in self.items}, reverse=True):
            base = sum((i["total"] for i in self.items if i["rate"] == rate), D(0))
            if self.gross:
                v = cents(base * rate / (100 + rate))
                rows.append([amount(rate, lang, 0 if rate == rate.to_integral() else 1) + " %", self.num(base - v), self.num(v), self.num(base)])
            else:
                v = cents(base * rate / 100)
                rows.append([amount(rate, lang, 0 if rate == rate.to_integral() else 1) + " %", self.num(base), self.num(v), self.num(base + v)])
        return rows

    def after(self):
        """Paragraphs after the totals."""
        t = TOTALS[self.lang]
        out = []
        if self.priced and self.kind in ("invoice", "shop"):
            out.append(t["pay"])
        if self.has("bank"):
            out.append(t["bankhead"] + ": " + self.supplier[4])
        return out

    def meta(self):
        m = META[self.lang]
        rows = [(m["number"][self.kind], self.number), (m["date"], self.date), (m["customer"], self.custno)]
        if self.kind != "quote":
            rows.append((m["order"], self.orderno))
        return rows

    def footer_text(self):
        return self.supplier[0] + " · " + self.supplier[1] + " · " + self.supplier[3]


# ---------------------------------------------------------------- HTML
RIGHT, BOLD = ' class="r"', ' class="b"'


def render_html(doc):
    e = html.escape
    m = META[doc.lang]
    tight = doc.has("tight")
    pad_x = "0.4mm" if tight else doc.r.choice(["2mm", "2.5mm", "3mm"])
    pad_y = "2.2mm" if doc.has("spaced") else "0.8mm"
    size = doc.r.choice(["9pt", "9.5pt", "10pt"])
    footer = ""
    if doc.has("footer"):
        footer = (f'@page {{ @bottom-right {{ content: "{m["page"]} " counter(page) " {m["of"]} " counter(pages); '
                  f'font-family: "{doc.font}"; font-size: 8pt; }} '
                  f'@bottom-left {{ content: "{e(doc.supplier[0])}"; font-family: "{doc.font}"; font-size: 8pt; }} }}')
    out = [f'<!DOCTYPE html>\n<html lang="{doc.lang}"><head><meta charset="utf-8"><title>{e(TITLES[doc.lang][doc.kind])} {doc.number}</title>\n<style>',
           f"@page {{ size: A4; margin: 16mm 16mm 20mm 20mm; }}\n{footer}",
           f'body {{ font-family: "{doc.font}", sans-serif; font-size: {size}; color: #000; }}',
           ".firma { font-size: 15pt; font-weight: bold; } .klein { font-size: 7.5pt; }",
           ".kopf { display: flex; justify-content: space-between; margin-top: 10mm; } .info td { padding: 0 0 0 5mm; }",
           "h1 { font-size: 13pt; margin: 9mm 0 4mm; } .later { font-size: 8pt; margin-bottom: 4mm; }",
           "table.pos { border-collapse: collapse; width: 100%; }",
           f"table.pos th {{ border-bottom: 0.6pt solid #000; font-weight: bold; white-space: nowrap; padding: 1mm {pad_x}; text-align: left; vertical-align: bottom; }}",
           f"table.pos td {{ padding: {pad_y} {pad_x}; vertical-align: top; white-space: nowrap; }}",
           ".r { text-align: right !important; } .grp td { font-weight: bold; padding-top: 3mm; } .sub td { font-style: italic; }",
           ".summen { margin-left: auto; margin-top: 4mm; border-collapse: collapse; } .summen td { padding: 0.5mm 1.5mm; }",
           ".summen td:last-child { text-align: right; } .summen tr.b td { font-weight: bold; }",
           ".ust { margin-top: 5mm; border-collapse: collapse; font-size: 8pt; } .ust td { padding: 0.3mm 3mm; text-align: right; }",
           "p { margin: 3mm 0; } .brk { break-before: page; }",
           "</style></head><body>"]
    s = doc.supplier
    out.append(f'<div class="firma">{e(s[0])}</div>\n<div class="klein">{e(s[1])} · {e(s[2])} · {e(s[3])}</div>')
    out.append('<div class="kopf"><div>' + "<br>".join(e(x) for x in doc.customer) + '</div><table class="info">')
    out += [f"<tr><td>{e(k)}</td><td>{e(v)}</td></tr>" for k, v in doc.meta()]
    out.append(f"</table></div>\n<h1>{e(TITLES[doc.lang][doc.kind])} {doc.number}</h1>\n<p>{e(INTRO[doc.lang][doc.kind])}</p>")

    def head():
        cells = []
        for key, (a, b), al in doc.cols:
            text = e(a) + ("<br>" + e(b) if b else "")
            cells.append(f'<th{RIGHT if al == "r" else ""}>{text}</th>')
        return "<tr>" + "".join(cells) + "</tr>"

    def row(kind):
        if kind[0] == "item":
            it = kind[1]
            cells = []
            for key, _, al in doc.cols:
                text = e(doc.cell(key, it))
                if key == "desc" and it["cont"]:
                    text += "<br>" + e(it["cont"])
                cells.append(f'<td{RIGHT if al == "r" else ""}>{text}</td>')
            return "<tr>" + "".join(cells) + "</tr>"
        keys = [k for k, _, _ in doc.cols]
        at = keys.index("desc")
        if kind[0] == "group":
            return f'<tr class="grp">' + "<td></td>" * at + f'<td colspan="{len(keys) - at}">{e(kind[1])}</td></tr>'
        last = len(keys) - 1
        return (f'<tr class="sub">' + "<td></td>" * at + f'<td colspan="{last - at}">{e(kind[1])}</td>'
                f'<td class="r">{e(kind[2])}</td></tr>')

    plan = doc.pages_plan()
    if plan:
        for p, page in enumerate(plan):
            if p:
                out.append(f'<div class="brk later">{e(TITLES[doc.lang][doc.kind])} {doc.number} · {e(doc.date)}</div>')
            out.append('<table class="pos"><thead>' + head() + "</thead><tbody>" if p == 0 or doc.has("repeat") else '<table class="pos"><tbody>')
            out += [row(x) for x in page]
            out.append("</tbody></table>")
    else:
        if doc.has("repeat") or int(doc.f.get("pages", 1)) == 1:
            out.append('<table class="pos"><thead>' + head() + "</thead><tbody>")
        else:
            # The header row is a body row: it is printed once.
            out.append('<table class="pos"><tbody>' + head())
        out += [row(x) for x in doc.body()]
        out.append("</tbody></table>")
    totals = doc.totals()
    if totals:
        out.append('<table class="summen">')
        out += [f'<tr{BOLD if b else ""}><td>{e(k)}</td><td>{e(v)}</td></tr>' for k, v, b in totals]
        out.append("</table>")
    vb = doc.vat_breakdown()
    if vb:
        out.append('<table class="ust">' + "".join("<tr>" + "".join(f"<td>{e(c)}</td>" for c in r) + "</tr>" for r in vb) + "</table>")
    out += [f"<p>{e(x)}</p>" for x in doc.after()]
    out.append(f'<p class="klein">{e(doc.footer_text())}</p>\n</body></html>\n')
    return "\n".join(out)


# ---------------------------------------------------------------- groff
def render_tbl(doc):
    def t(text):
        text = text.replace("\\", "\\e").replace("\u00a0", "\\~").replace("\u202f", "\\~").replace("€", "EUR")
        return "\\&" + text

    m = META[doc.lang]
    tight = doc.has("tight")
    sep = "1" if tight else str(doc.r.choice([2, 3, 3, 4]))
    out = [f'.\\" {doc.name}: made by tests/tables/layouts.py', ".nr PS 9", ".nr VS 11", ".nr PO 2c", ".nr LL 17c",
           ".nr HM 1.5c", ".nr FM 2c", ".ds CH", ".ds LH", ".ds RH", ".ds CF"]
    if doc.has("footer"):
        out += [f".ds LF {t(doc.supplier[0])}", f".ds RF {m['page']} %"]
    out += [f".fam {doc.font}", ".kern 0", ".LP", ".ps 14", f"\\fB{t(doc.supplier[0])}\\fP", ".ps 8", ".br",
            t(f"{doc.supplier[1]} · {doc.supplier[2]} · {doc.supplier[3]}"), ".ps 9", ".sp 2", ".ta 10c"]
    meta = doc.meta()
    for i in range(max(len(meta), len(doc.customer))):
        left = doc.customer[i] if i < len(doc.customer) else ""
        right = f"{meta[i][0]}: {meta[i][1]}" if i < len(meta) else ""
        out += [t(left) + "\t" + t(right).replace("\\&", "", 1), ".br"]
    out += [".sp 2", ".ps 12", f"\\fB{t(TITLES[doc.lang][doc.kind])} {doc.number}\\fP", ".ps 9", ".sp", t(INTRO[doc.lang][doc.kind]), ".sp"]
    n = len(doc.cols)
    keys = [k for k, _, _ in doc.cols]
    widths = {"pos": "", "art": "", "desc": "w(5.5c)" if n >= 7 else "w(6.5c)"}

    def fmt(bold):
        return " ".join(("c" if False else al) + ("B" if bold else "") + widths.get(k, "") + (sep if i + 1 < n else "")
                        for i, (k, _, al) in enumerate(doc.cols))

    two = any(b for _, (a, b), _ in doc.cols)
    spaced = doc.has("spaced")

    def table(rows, header, repeat):
        res = [".TS H" if header and repeat else ".TS", "tab(;);"]
        fmts = []
        if header:
            fmts.append(fmt(True))
            if two:
                fmts.append(fmt(True))
        fmts.append(fmt(False) + ".")
        res += fmts
        if header:
            res.append(";".join(t(a) for _, (a, b), _ in doc.cols))
            if two:
                res.append(";".join(t(b) for _, (a, b), _ in doc.cols))
            res.append("_")
            if repeat:
                res.append(".TH")
        at = keys.index("desc")
        for x in rows:
            if x[0] == "item":
                it = x[1]
                res.append(";".join(t(doc.cell(k, it)) for k in keys))
                if it["cont"]:
                    res.append(";" * at + t(it["cont"]) + ";" * (n - at - 1))
            elif x[0] == "group":
                res.append(";" * at + "\\fB" + t(x[1]) + "\\fP" + ";" * (n - at - 1))
            else:
                res.append(";" * at + "\\fI" + t(x[1]) + "\\fP" + ";" * (n - at - 2) + t(x[2]))
            if spaced:
                res.append(".sp 4p")
        res.append(".TE")
        return res

    plan = doc.pages_plan()
    if plan:
        for p, page in enumerate(plan):
            if p:
                out += [".bp", ".ps 8", t(f"{TITLES[doc.lang][doc.kind]} {doc.number} · {doc.date}"), ".ps 9", ".sp"]
            out += table(page, p == 0 or doc.has("repeat"), False)
    else:
        out += table(doc.body(), True, doc.has("repeat"))
    totals = doc.totals()
    if totals:
        out += [".sp", ".ta 10c 17cR"]
        for k, v, b in totals:
            out += [("\\fB" if b else "") + "\t" + t(k) + "\t" + t(v) + ("\\fP" if b else ""), ".br"]
    vb = doc.vat_breakdown()
    if vb:
        out += [".sp", ".ps 8", ".TS", "tab(;);", "r r r r.", *[";".join(t(c) for c in r) for r in vb], ".TE", ".ps 9"]
    for x in doc.after():
        out += [".sp", t(x)]
    out += [".sp 2", ".ps 7", t(doc.footer_text())]
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- LibreOffice
def render_fodt(doc):
    e = lambda s: html.escape(s, quote=True)
    m = META[doc.lang]
    tight = doc.has("tight")
    padx = "0.05cm" if tight else doc.r.choice(["0.15cm", "0.2cm", "0.3cm"])
    pady = "0.2cm" if doc.has("spaced") else "0.04cm"
    size = doc.r.choice(["9pt", "9.5pt", "10pt"])
    n = len(doc.cols)
    base = {"pos": 1.0, "art": 2.2, "desc": 6.0, "qty": 1.5, "unit": 1.3, "pack": 1.6, "price": 2.1, "disc": 1.4, "vat": 1.3, "total": 2.2}
    if doc.has("unitinqty"):
        base["qty"] = 1.9
    if doc.has("priceunit"):
        base["price"] = 3.0
    # A caption never breaks inside a word: each column is at least as wide as
    # its bold captions, in a smaller font where the columns leave the
    # description too little of the 17 cm.
    pad = float(padx[:-2]) * 2
    fixed = dict(base)
    for points in (float(size[:-2]), 8.5, 8.0, 7.5):
        for k, (a, b), _ in doc.cols:
            base[k] = max(fixed[k], 0.024 * points * max(len(a), len(b)) + pad + 0.15)
        others = sum(base[k] for k, _, _ in doc.cols if k != "desc")
        if others + 4.5 <= 17.0:
            break
    size = f"{points:g}pt"
    # The description takes what the other columns leave.
    base["desc"] = max(4.5, 17.0 - others)
    scale = 17.0 / sum(base[k] for k, _, _ in doc.cols)
    widths = [round(base[k] * scale, 2) for k, _, _ in doc.cols]
    lang_country = {"de": ("de", "DE"), "en": ("en", "GB"), "nl": ("nl", "NL"), "fr": ("fr", "FR")}[doc.lang]
    footer = ""
    if doc.has("footer"):
        footer = (f'<style:footer><text:p text:style-name="Foot">{e(doc.supplier[0])}<text:tab/>{e(m["page"])} <text:page-number text:select-page="current"/> '
                  f'{e(m["of"])} <text:page-count/></text:p></style:footer>')
    out = [f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls><style:font-face style:name="{doc.font}" svg:font-family="'{doc.font}'" style:font-pitch="variable"/></office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph"><style:paragraph-properties fo:margin-top="0cm" fo:margin-bottom="0cm"/><style:text-properties style:font-name="{doc.font}" fo:font-size="{size}" fo:language="{lang_country[0]}" fo:country="{lang_country[1]}"/></style:default-style>
  <style:style style:name="Standard" style:family="paragraph"/>
  <style:style style:name="Firm" style:family="paragraph"><style:text-properties fo:font-size="15pt" fo:font-weight="bold"/></style:style>
  <style:style style:name="Small" style:family="paragraph"><style:text-properties fo:font-size="7.5pt"/></style:style>
  <style:style style:name="Foot" style:family="paragraph"><style:paragraph-properties><style:tab-stops><style:tab-stop style:position="17cm" style:type="right"/></style:tab-stops></style:paragraph-properties><style:text-properties fo:font-size="7.5pt"/></style:style>
  <style:style style:name="Title" style:family="paragraph"><style:paragraph-properties fo:margin-top="0.8cm" fo:margin-bottom="0.3cm"/><style:text-properties fo:font-size="13pt" fo:font-weight="bold"/></style:style>
  <style:style style:name="Body" style:family="paragraph"><style:paragraph-properties fo:margin-top="0.2cm" fo:margin-bottom="0.2cm"/></style:style>
  <style:style style:name="Later" style:family="paragraph"><style:paragraph-properties fo:break-before="page" fo:margin-bottom="0.3cm"/><style:text-properties fo:font-size="8pt"/></style:style>
  <style:style style:name="Right" style:family="paragraph"><style:paragraph-properties fo:text-align="end"/></style:style>
  <style:style style:name="Head" style:family="paragraph"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="HeadRight" style:family="paragraph" style:parent-style-name="Head"><style:paragraph-properties fo:text-align="end"/></style:style>
  <style:style style:name="Italic" style:family="paragraph"><style:text-properties fo:font-style="italic"/></style:style>
  <style:style style:name="ItalicRight" style:family="paragraph" style:parent-style-name="Italic"><style:paragraph-properties fo:text-align="end"/></style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="Page"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="1.5cm" fo:margin-bottom="1.2cm" fo:margin-left="2cm" fo:margin-right="2cm"/><style:footer-style><style:header-footer-properties fo:min-height="0.6cm" fo:margin-top="0.3cm"/></style:footer-style></style:page-layout>
  <style:style style:name="Address" style:family="table"><style:table-properties style:width="17cm" table:align="left"/></style:style>
  <style:style style:name="Address.A" style:family="table-column"><style:table-column-properties style:column-width="10.5cm"/></style:style>
  <style:style style:name="Address.B" style:family="table-column"><style:table-column-properties style:column-width="6.5cm"/></style:style>
  <style:style style:name="Lines" style:family="table"><style:table-properties style:width="17cm" table:align="left" fo:margin-top="0.2cm"/></style:style>''']
    for i, w in enumerate(widths):
        out.append(f'  <style:style style:name="Lines.C{i}" style:family="table-column"><style:table-column-properties style:column-width="{w}cm"/></style:style>')
    out.append(f'''  <style:style style:name="HeadCell" style:family="table-cell"><style:table-cell-properties fo:padding-left="{padx}" fo:padding-right="{padx}" fo:padding-top="0.06cm" fo:padding-bottom="0.06cm" fo:border-top="none" fo:border-bottom="0.5pt solid #000000" fo:border-left="none" fo:border-right="none" style:vertical-align="bottom"/></style:style>
  <style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:padding-left="{padx}" fo:padding-right="{padx}" fo:padding-top="{pady}" fo:padding-bottom="{pady}" fo:border="none"/></style:style>
  <style:style style:name="Totals" style:family="table"><style:table-properties style:width="8cm" table:align="right" fo:margin-top="0.3cm"/></style:style>
  <style:style style:name="Totals.A" style:family="table-column"><style:table-column-properties style:column-width="5cm"/></style:style>
  <style:style style:name="Totals.B" style:family="table-column"><style:table-column-properties style:column-width="3cm"/></style:style>
  <style:style style:name="Vat" style:family="table"><style:table-properties style:width="10cm" table:align="left" fo:margin-top="0.4cm"/></style:style>
  <style:style style:name="Vat.A" style:family="table-column"><style:table-column-properties style:column-width="2.5cm"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Page">{footer}</style:master-page></office:master-styles>
 <office:body><office:text>''')
    s = doc.supplier
    out.append(f'  <text:p text:style-name="Firm">{e(s[0])}</text:p>\n  <text:p text:style-name="Small">{e(s[1])} · {e(s[2])} · {e(s[3])}</text:p>\n  <text:p/>')
    out.append('  <table:table table:name="Address" table:style-name="Address"><table:table-column table:style-name="Address.A"/><table:table-column table:style-name="Address.B"/>')
    meta = doc.meta()
    out.append("   <table:table-row><table:table-cell>" + "".join(f"<text:p>{e(x)}</text:p>" for x in doc.customer) + "</table:table-cell><table:table-cell>"
               + "".join(f"<text:p>{e(k)}: {e(v)}</text:p>" for k, v in meta) + "</table:table-cell></table:table-row>\n  </table:table>")
    out.append(f'  <text:p text:style-name="Title">{e(TITLES[doc.lang][doc.kind])} {doc.number}</text:p>\n  <text:p text:style-name="Body">{e(INTRO[doc.lang][doc.kind])}</text:p>')
    keys = [k for k, _, _ in doc.cols]
    at = keys.index("desc")

    def cell(text, al, style="Cell", para=None):
        para = para or ("Right" if al == "r" else "Standard")
        lines = text if isinstance(text, list) else [text]
        return f'<table:table-cell table:style-name="{style}" office:value-type="string">' + "".join(f'<text:p text:style-name="{para}">{e(x)}</text:p>' for x in lines) + "</table:table-cell>"

    def head_row():
        cells = []
        for _, (a, b), al in doc.cols:
            para = "HeadRight" if al == "r" else "Head"
            inner = e(a) + ("<text:line-break/>" + e(b) if b else "")
            cells.append(f'<table:table-cell table:style-name="HeadCell" office:value-type="string"><text:p text:style-name="{para}">{inner}</text:p></table:table-cell>')
        return "<table:table-row>" + "".join(cells) + "</table:table-row>"

    def body_row(x):
        if x[0] == "item":
            it = x[1]
            cells = [cell([doc.cell(k, it)] + ([it["cont"]] if k == "desc" and it["cont"] else []), al) for k, _, al in doc.cols]
        elif x[0] == "group":
            cells = [cell("", "l")] * at + [cell(x[1], "l", para="Head")] + [cell("", "l")] * (len(keys) - at - 1)
        else:
            cells = [cell("", "l")] * at + [cell(x[1], "l", para="Italic")] + [cell("", "l")] * (len(keys) - at - 2) + [cell(x[2], "r", para="ItalicRight")]
        return "<table:table-row>" + "".join(cells) + "</table:table-row>"

    def table(rows, name, header, repeat):
        res = [f'  <table:table table:name="{name}" table:style-name="Lines">' + "".join(f'<table:table-column table:style-name="Lines.C{i}"/>' for i in range(n))]
        if header:
            res.append("   " + ("<table:table-header-rows>" + head_row() + "</table:table-header-rows>" if repeat else head_row()))
        res += ["   " + body_row(x) for x in rows]
        res.append("  </table:table>")
        return res

    plan = doc.pages_plan()
    if plan:
        for p, page in enumerate(plan):
            if p:
                out.append(f'  <text:p text:style-name="Later">{e(TITLES[doc.lang][doc.kind])} {doc.number} · {e(doc.date)}</text:p>')
            out += table(page, f"Lines{p + 1}", p == 0 or doc.has("repeat"), False)
    else:
        out += table(doc.body(), "Lines", True, doc.has("repeat"))
    totals = doc.totals()
    if totals:
        out.append('  <table:table table:name="Totals" table:style-name="Totals"><table:table-column table:style-name="Totals.A"/><table:table-column table:style-name="Totals.B"/>')
        for k, v, b in totals:
            out.append("   <table:table-row>" + cell(k, "l", para="Head" if b else None) + cell(v, "r", para="HeadRight" if b else None) + "</table:table-row>")
        out.append("  </table:table>")
    vb = doc.vat_breakdown()
    if vb:
        out.append('  <table:table table:name="Vat" table:style-name="Vat">' + '<table:table-column table:style-name="Vat.A"/>' * 4)
        out += ["   <table:table-row>" + "".join(cell(c, "r") for c in r) + "</table:table-row>" for r in vb]
        out.append("  </table:table>")
    out += [f'  <text:p text:style-name="Body">{e(x)}</text:p>' for x in doc.after()]
    out.append(f'  <text:p text:style-name="Small">{e(doc.footer_text())}</text:p>')
    out.append(" </office:text></office:body>\n</office:document>\n")
    return "\n".join(out)


RENDER = {"html": render_html, "tbl": render_tbl, "fodt": render_fodt}


def main():
    root = sys.argv[1]
    for folder, docs in (("documents", DOCUMENTS), ("heldout", HELDOUT)):
        src = os.path.join(root, "src") if folder == "documents" else os.path.join(root, folder, "src")
        os.makedirs(src, exist_ok=True)
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name, producer, lang, kind, seed, features in docs:
            if len(sys.argv) > 2 and not any(a == folder or name.startswith(a) for a in sys.argv[2:]):
                continue
            doc = Doc(name, producer, lang, kind, seed, features)
            with open(os.path.join(src, f"{name}.{producer}"), "w", encoding="utf-8") as f:
                f.write(RENDER[producer](doc))
            with open(os.path.join(root, folder, f"{name}.truth"), "w", encoding="utf-8") as f:
                f.write(doc.truth())
            print(folder, name, producer, doc.f.get("pages", 1))


if __name__ == "__main__":
    main()
