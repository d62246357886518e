#pragma once
// The program's ephemeris service: the planetary ephemeris DE405 held in
// memory, and (as they are added) the orbit catalogue, the observatory codes,
// the TAI-UTC table and the orbit propagation. One engine lives with the
// view for the whole run; it reads its data files once, on first use, and
// owns every table it fills. Qt-free: it reaches the user through the
// platform layer's message seam only.
//
// DE405 positions are rectangular coordinates in kilometres (velocities in
// kilometres per day) in the equatorial J2000 frame of the files; bodies 0
// to 8 and 10 are barycentric, the Moon (9) geocentric. Position and velocity
// vectors are arrays of four doubles counted from 1: elements 1 to 3 receive
// x, y and z, element 0 is never touched.
#include "platform/FileError.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CProperties;

// DE body numbers, the order of the DE405 records.
enum DeBody : int {
    kDeMercury = 0,
    kDeVenus = 1,
    kDeEarthMoonBarycentre = 2,
    kDeMars = 3,
    kDeJupiter = 4,
    kDeSaturn = 5,
    kDeUranus = 6,
    kDeNeptune = 7,
    kDePluto = 8,
    kDeMoon = 9,
    kDeSun = 10,
};
inline constexpr int kDeBodies = 11;

// The layout of the DE405 binary files: big-endian doubles, records of 1018
// doubles, two header records before the data records.
inline constexpr int kDeRecordDoubles = 1018;
inline constexpr std::int64_t kDeRecordBytes = kDeRecordDoubles * 8;
inline constexpr std::int64_t kDeHeaderBytes = 2 * kDeRecordBytes;

// The angle of (x, y) in [0, 2 pi): 0 for the zero vector.
double FullCircleAngle(double x, double y);
double VectorLength(double x, double y, double z);
// Right ascension in [0, 2 pi), declination [rad] and length of a vector.
void VectorToRaDec(double x, double y, double z, double& ra, double& dec, double& length);

class EphemerisEngine {
public:
    // Empty engine: no tables, nothing read.
    EphemerisEngine();
    ~EphemerisEngine();
    EphemerisEngine(const EphemerisEngine&) = delete;
    EphemerisEngine& operator=(const EphemerisEngine&) = delete;

    // The view's settings block (observatory, MPC code), not owned; every
    // user sets it before asking for places.
    void SetSettings(CProperties* settings) { m_pSettings = settings; }
    // Reads every data file on the first call: observatory codes, DE405, the
    // orbit catalogue, the comets and TAI-UTC. Later calls return at once.
    void LoadAll();

    // The place of the object named by designation (a negative planet
    // number -1..-11 but -3, a catalogue number, a packed number, a plain or
    // packed provisional designation, a comet designation) at a UTC date:
    // right ascension in [0, 2 pi) and declination [rad], magnitude (0 for
    // the planets). 0 found, 2 not found (or its place could not be
    // computed), 3 a year outside 1950..2050. Outputs and m_strObjectName
    // are written only with 0.
    int ComputeEphemeris(const std::string& designation, int year, int month, int day, double hours, double& ra,
                         double& dec, double& magnitude);
    // Light-time-corrected geometric J2000 place of catalogue row object
    // (from 1) seen from the observer at a dynamical date, with its
    // magnitude; false (outputs untouched) when the propagation fails.
    bool ApparentPlace(int year, int month, int day, double hours, int object, double& ra, double& dec,
                       double& magnitude);
    // Two-body place of row object at TT Julian date jd without light time,
    // for screening; the observer is kept per jd. False (outputs untouched)
    // for an open orbit or an unknown row.
    bool QuickPosition(double jd, int object, double& ra, double& dec, double& magnitude);
    // Barycentric equatorial J2000 position [AU] of the observer: mode 0 at
    // Julian date jd, mode 1 at the calendar date and hours (dynamical time).
    // False (position untouched) outside DE405.
    bool ObserverPosition(int year, int month, int day, double hours, double jd, double position[4], int mode);
    // Light-time-corrected place of DE body (0..10) seen from the observer at
    // a dynamical date; false (outputs untouched) outside DE405.
    bool PlanetApparentPlace(int year, int month, int day, double hours, int body, double& ra, double& dec);
    // The vector behind PlanetApparentPlace: from the observer at the date
    // to the body at the date less the light time [AU], elements 1..3 of d.
    bool PlanetApparentVector(int year, int month, int day, double hours, int body, double d[4]);
    // Computes the place of "2006FN" on 2006-02-20 12 h UTC and discards it.
    void RunSelfTest();

    // Answers the field-search request "zap.gtn" of the DataFolder with one
    // line per catalogue object standing in the field, written as the whole
    // of "otv.gtn" there (catalogue order). The caller has called SetSettings
    // and LoadAll. Nothing is written when the request is missing or short,
    // or on Abort; false when the request could not be answered or
    // "otv.gtn" could not be written, in which case *unwritten (when given)
    // gets the file error, and stays empty otherwise.
    bool SearchField(std::optional<platform::FileError>* unwritten = nullptr);

    // Writes "O-C.txt" (DataFolder) from "MpcReport.txt" (ResultsFolder):
    // every observation against the engine's place for its own station.
    // Nothing is written when the report cannot be read; on Abort the lines
    // so far. False when the report is unread or aborted; an O-C.txt that
    // cannot be written throws platform::FileError (the earlier one kept).
    bool WriteOcReport();

    // Replaces the observatory table from "obscode.bin" or "obscode.txt"
    // (DataFolder): the text is read, and the cache rewritten, when it was
    // created more than one day after the cache's stamp (or there is no
    // valid cache); otherwise a valid cache is read. Every line-feed-ended
    // line of the text is a row: code at 0-2, east longitude [deg] at 4-12,
    // rho cos phi' at 13-20, rho sin phi' at 21-29, each field read alone (0
    // when it holds no number), lines cut at 1024 characters. No message.
    void LoadObservatoryCodes();
    // Fills the TAI-UTC table from "tai-utc.dat" (DataFolder): one row per
    // line, the Julian date at 16-25 and TAI-UTC [s] at 37-47, and, after
    // them, the rate term "(MJD - B) X C" of the rows before 1972 (0 when a
    // line carries none); at most 100 rows. Leaves the table as it was when
    // the file does not open.
    void LoadTaiUtc();
    // TAI-UTC [s] at UTC Julian date jd: A + (MJD - B) C of the row whose
    // date <= jd < the next row's date (the last row's from its date on).
    // Before the first row, that row's formula back to 1960-01-01 and 0
    // before it, as UTC began; 32 s without a table.
    double TaiMinusUtc(double jd) const;
    // The TT Julian date of UTC Julian date jd: jd + (TaiMinusUtc + 32.184
    // s) / 86400. A typed UTC stays UTC: the settings' clock correction
    // belongs to image times, which reach here already corrected.
    double UtcToTt(double jd) const;
    // The row of the observatory table whose code equals code (three
    // characters; a code with a blank third character is right-aligned with
    // '0' in front, at most twice: "12 " looks up "012"); the last of equal
    // rows wins; -1 when none matches.
    int FindObservatory(const char* code) const;
    // Whether an observatory table has been loaded (possibly of no rows).
    bool ObservatoryTableLoaded() const { return m_bObsLoaded; }

    // Fills the minor-planet rows of the orbit catalogue: from the cache
    // "astorb.bin" (DataFolder), or, when "astorb.dat" or the MPC's
    // "MPCORB.dat" (both looked up without regard to case in the DataFolder,
    // else the ProgramFolder, else the ResultsFolder) is more than one day
    // newer than the cache and than the other text, by installing that text:
    // a confirmation box, the stamp "cat.dat", the rows read under a
    // progress window, then the cache rewritten. A text without a complete
    // first record, with no rows or with lines over 1024 characters is
    // refused without a box. With nothing to install a valid cache is read;
    // with nothing to read the rows stay as they were.
    void InstallOrbitCatalog();
    // Appends the comets of "comet.bin" or "comet.dat" (DataFolder) after
    // the minor-planet rows: the text is installed (a box, the stamp
    // "catc.dat", the cache rewritten) when it was created more than one day
    // after the cache's stamp or there is no valid cache; otherwise a valid
    // cache is read. A comet without an epoch takes the first comet's (in
    // memory only). The catalogue holds one copy of the comets whatever the
    // number of loads.
    void InstallCometCatalog();

    // Finds the numbers of text[start .. length-1] (runs of '+', '-', '.' and
    // digits, counted from 0) and stores, for numbers first .. first + count
    // - 1, the value (0 for numbers not found), the position of the first
    // character and the end (the position after the number, or the last
    // position of the text for a number that reaches it; starts and ends of
    // numbers not found are left as they were).
    static void ParseNumbers(const char* text, int length, int start, int first, int count, double* values,
                             int* starts, int* ends);

    // Eccentric anomaly E of E - e sin E = M (M brought into 0..2 pi first):
    // Newton's method from E = M (e < 0.8) or pi, until the residual before
    // an update is at most tolerance, an update moves E by at most 2 ulp, or
    // after 10000 updates. Radians.
    static double SolveKepler(double M, double e, double tolerance);
    // Hyperbolic anomaly H of e sinh H - H = M: Newton's method from
    // +-ln(2|M|/e + 1.8), until the residual is at most tolerance (|M + H| +
    // 1), an update moves H by at most 2 ulp, or after 10000 updates.
    static double SolveKeplerHyperbolic(double M, double e, double tolerance);
    // Heliocentric position [AU] and velocity [AU/day] in the frame of the
    // elements: k (the square root of the Sun's GM), semi-major axis a [AU],
    // eccentricity e, argument of perihelion w, node and inclination i, true
    // anomaly nu [rad].
    static void ElementsToState(double& x, double& y, double& z, double& vx, double& vy, double& vz, double k,
                                double a, double e, double w, double node, double i, double nu);
    // The position part of ElementsToState.
    static void ElementsToPosition(double& x, double& y, double& z, double k, double a, double e, double w,
                                   double node, double i, double nu);

    // Barycentric equatorial J2000 position [AU] (elements 1..3 of position)
    // of catalogue row object (counted from 1) at the calendar date and hours
    // (dynamical time): its elements' state at 0 h of the epoch date, or the
    // nearest state of the object in the ring, integrated with the Sun and
    // the planets of DE405. sun receives the Sun's barycentric position [AU]
    // at 0 h of the epoch date. False, with position untouched and nothing
    // stored for the target date, when the propagation cannot be carried to
    // its end (an interval over 3652.5 days, a date outside DE405, no such
    // row).
    bool BarycentricPosition(int year, int month, int day, double hours, int object, double position[4],
                             double sun[4]);
    // Advances the 1-based state y of n variables (7: position, velocity and
    // time) from t0 to t1 by the extrapolation method of Bulirsch and Stoer
    // (DIFSYS) with first trial step h [days] and error bound eps (absolute
    // test when absolute is set, else relative to the largest magnitudes).
    // Stops at once when m_bOutsideDeSpan is set; records every step start in
    // the ring while an object is being propagated.
    void IntegrateOrbit(double t0, double t1, double* y, int n, double h, double eps, bool absolute);
    // Derivative of the 8-element state: dy[7] = 1, dy[1..6] from
    // PerturbingAcceleration unless the state's time lies more than 3652.5
    // days from the far end of the interval integrated (m_bOutsideDeSpan is
    // then set).
    void EquationsOfMotion(const double* y, double* dy);
    // dy[1..3] = y[4..6]; dy[4..6] = the direct attraction of the eleven DE
    // bodies at position y[1..3] and time t.
    void PerturbingAcceleration(double t, const double* y, double* dy);

    // Fills the DE405 store from "unxp1950.405" and "unxp2000.405", each
    // looked up on its own (name without regard to case) in the DataFolder,
    // else the ProgramFolder, else the ResultsFolder. The data records of the
    // 1950 file come first, those of the 2000 file behind them; either file
    // alone gives a valid store, a missing file or one shorter than its two
    // header records gives no records, a partial record at a file's end is
    // ignored. A record that does not span 32 days within 0.0004 days shows
    // "Error file de405" (stop icon) and ends the load: the records before
    // it stay, the rest are dropped. Replaces an earlier store.
    void LoadDe405();
    // Creates the store for records data records (all zero) and the per-body
    // tables, after releasing existing ones; sets the coefficient and
    // sub-interval counts and the mass parameters.
    void AllocChebyshevTables(int records);
    // Releases the store and every per-body table; the store is then empty.
    void FreeChebyshevTables();

    // Position [km] of body (0..10) at the Julian date of the calendar date
    // and hours, on the time scale of the files. Finds the sub-interval by
    // searching all of them (on a boundary the later one wins). Outside the
    // store's span position is left untouched.
    void BodyPosition(int year, int month, int day, double hours, int body, double position[4]);
    // Position [km] of body at Julian date jd, the sub-interval found by
    // arithmetic. Before the span: the position at the span's first instant.
    // From the end of the span on (or with no store): the zero vector, and
    // m_bOutsideDeSpan is set to 1.
    void BodyPositionJd(double jd, int body, double position[4]);
    // Position [km] and velocity [km/day] of body at the calendar date and
    // hours, the sub-interval found by arithmetic. Outside the span neither
    // vector is touched.
    void BodyState(int year, int month, int day, double hours, int body, double position[4],
                   double velocity[4]);

    // Where the three coefficient runs (x, y, z) of one sub-interval start
    // in m_pDeRecords (indices of doubles, so that dropping records at the
    // end of the store never leaves them dangling).
    struct DeCoefficients {
        std::size_t x = 0, y = 0, z = 0;
    };

    // The orbit catalogue, one entry per row in each column: minor planets
    // first, then comets. Epoch as yyyymmdd; mean anomaly (comets: time of
    // perihelion as MJD), argument of perihelion, node and inclination in
    // degrees (J2000); semi-major axis (comets: perihelion distance) in AU;
    // absolute magnitude. Empty columns: no catalogue.
    std::vector<double> m_pEpoch;
    std::vector<double> m_pMeanAnomaly;
    std::vector<double> m_pPerihelionArg;
    std::vector<double> m_pNode;
    std::vector<double> m_pInclination;
    std::vector<double> m_pEccentricity;
    std::vector<double> m_pSemiMajorAxis;
    std::vector<double> m_pAbsMagnitude;
    // Row i's 5-character code and 19-character name (no terminators): at 5 i
    // of the code block and 19 i of the name block.
    std::vector<char*> m_ppCode;
    std::vector<char*> m_ppName;
    std::vector<char> m_pCodeBlock;
    std::vector<char> m_pNameBlock;
    // Comet rows: slope of the magnitude law and the 7-character packed
    // provisional designation (minor planets: 0 and seven blanks). Empty
    // until a comet catalogue is appended.
    std::vector<double> m_pCometSlope;
    std::vector<char> m_pCometDesignationBlock;
    std::vector<char*> m_ppCometDesignation;
    // Rows of the catalogue.
    int m_nObjects = 0;
    // Drops ComputeEphemeris' index of the rows by number and designation;
    // the next lookup builds it anew. Whoever replaces catalogue rows calls
    // it (the loaders do).
    void InvalidateDesignationIndex() { m_designationIndex.rows = -1; }

    // Number of data records in the store.
    int m_nDeRecords = 0;

    // The observatory table, one entry per station: rho cos phi' and rho sin
    // phi' [Earth radii], east longitude [deg], and the 3-character codes one
    // after the other.
    std::vector<double> m_pObsRhoCos;
    std::vector<double> m_pObsRhoSin;
    std::vector<double> m_pObsLongitude;
    int m_nObsCount = 0;
    std::vector<char> m_pObsCodes;

    // One propagated state: position [AU] in 1..3 and velocity [AU/day] in
    // 4..6 (barycentric, equatorial J2000; element 0 unused), its Julian date
    // and the catalogue object number.
    struct CachedOrbitState {
        double state[7] = {};
        double jd = 0;
        double object = 0;
    };
    // The ring of the last 100 propagated states of all objects.
    std::array<CachedOrbitState, 100> m_stateCache{};
    int m_nCachedStates = 0;
    int m_nNextCacheSlot = 0;
    // The object being propagated (-100: none): the integrator records its
    // step states for it.
    int m_nCurrentObject = -100;
    std::uint8_t m_bLightTimeForPerturbers = 0;
    // Set by BodyPositionJd for a date after the store's span, and by the
    // equations of motion for an interval over 3652.5 days; stops the
    // integration. The propagation clears it before each integration.
    std::uint8_t m_bOutsideDeSpan = 0;
    // The later and earlier ends of the interval being integrated.
    double m_dIntervalLate = 0;
    double m_dIntervalEarly = 0;
    // Derivative evaluations since the engine was built (what a propagation
    // costs: eleven DE405 evaluations each).
    std::int64_t m_nDerivativeEvaluations = 0;

    // TAI-UTC [s] and the UTC Julian date from which each row applies, and
    // the rate term of each row: TAI-UTC grows by m_dTaiUtcRate [s/day]
    // from MJD m_dTaiUtcRateMjd on (rate 0 from 1972).
    double m_dTaiUtc[100] = {};
    double m_dTaiUtcJd[100] = {};
    double m_dTaiUtcRateMjd[100] = {};
    double m_dTaiUtcRate[100] = {};
    int m_nTaiUtcCount = 0;

    // Data records of both files in host byte order, m_nDeRecords x 1018.
    std::vector<double> m_pDeRecords;
    // Per body, the start and end Julian dates of every sub-interval, record
    // by record (index record x subintervals + k), and their coefficients.
    std::array<std::vector<double>, kDeBodies> m_pDeSubStart;
    std::array<std::vector<double>, kDeBodies> m_pDeSubEnd;
    std::array<std::vector<DeCoefficients>, kDeBodies> m_pDeSubCoeffs;
    // Coefficients per component and sub-intervals per record of each body.
    std::array<int, kDeBodies> m_nDeCoeffCount{};
    std::array<int, kDeBodies> m_nDeSubCount{};

    // The observer position QuickPosition keeps, and its Julian date (0:
    // none yet).
    double m_dObserverCacheJd = 0;
    double m_observerCache[4] = {};
    // ln(2.512): the magnitude law's step.
    double m_dLnMagnitudeStep = 0.92107924049925;
    // The settings block of the last SetSettings (not owned).
    CProperties* m_pSettings = nullptr;

    // Mass parameters GM of the bodies [AU^3/day^2]; the Moon's is 0, the
    // Earth-Moon barycentre's that of both.
    std::array<double, kDeBodies> m_dBodyGm{};

    // The name of the object ComputeEphemeris last found (19 characters, or
    // empty).
    std::string m_strObjectName;
    // While set, the observer is the station m_reportObservatoryCode instead
    // of the settings' (the O-C report sets it around each observation).
    std::uint8_t m_bUseReportObservatory = 0;
    char m_reportObservatoryCode[3] = {' ', ' ', ' '};

    // The comet rows of one load, before they are appended (the comet
    // reader's working table).
    struct CometRows;

private:
    // Reads the comet cache at path (checked to be 8 + 103 N bytes long).
    static bool ReadCometCache(const std::string& path, std::int64_t length, CometRows& comets);
    // Appends comets after the minor-planet rows, replacing comets appended
    // before.
    void AppendComets(CometRows& comets);
    // Comets at the end of the rows, appended by the last load.
    int m_nAppendedComets = 0;
    // Whether LoadObservatoryCodes made a table.
    bool m_bObsLoaded = false;
    // Whether LoadAll has run its loaders.
    bool m_bAllLoaded = false;

    // The orbital elements of row (from 0) as the propagation takes them:
    // angles in radians, comets' perihelion distance turned into a and their
    // perihelion time into the mean anomaly at 0 h of the epoch date.
    struct RowElements {
        int year, month, day;
        double M, w, node, i, e, a;
        bool comet;
    };
    RowElements ElementsOfRow(std::size_t row) const;
    // The geocentric site [km] on the ellipsoid of equatorial radius a, in
    // the Earth-fixed frame: the station of the settings' (or the report's)
    // code when the table holds it, else the settings' latitude, longitude
    // and height. precise: the height terms of the observer's ellipsoid.
    void SiteVector(double a, bool precise, double site[4]) const;
    // The site turned to the equator and equinox J2000 at TT Julian date jd:
    // the Earth's rotation by the sidereal time of UTC, then precession.
    void SiteToJ2000(double jdTt, double site[4]) const;
    // The Earth's barycentric position [AU] at jd from the barycentre and
    // the Moon; false outside DE405.
    bool EarthPosition(double jd, double earth[4]);

    // The catalogue rows by minor-planet number (rows whose code ends in a
    // non-blank), by 5-character code and by packed designation (the name's
    // 7 characters from its second), each sorted by key and then row, so
    // that a lookup finds the first row a scan would. Built on the first
    // lookup after a change of the rows.
    struct DesignationIndex {
        int rows = -1; // -1: to be built
        const char* codes = nullptr;
        const char* names = nullptr;
        std::vector<std::pair<long long, int>> numbers;
        std::vector<std::pair<std::uint64_t, int>> codes5;
        std::vector<std::pair<std::uint64_t, int>> names7;
    };
    DesignationIndex m_designationIndex;
    // Builds the index unless it describes the rows as they are.
    void PrepareDesignationIndex();
    // The first row (from 0) with the number, the code or the packed
    // designation; -1 when there is none.
    long long RowOfNumber(long long number);
    long long RowOfCode(const char* code);
    long long RowOfPackedDesignation(const char* seven);

    // Releases the twelve minor-planet columns and makes them anew for rows
    // rows, the pointer columns set to their places in the blocks.
    void AllocOrbitColumns(int rows);
    // Reads the cache at path (already checked to be 8 + 88 N bytes long).
    void ReadOrbitCache(const std::string& path, std::int64_t length);
    // Writes the rows to the cache "astorb.bin" with stamp; false when it
    // cannot be written.
    bool WriteOrbitCache(double stamp) const;

    // The first record of "unxp2000.405" in the store (the direct index
    // counts from it for dates from its start on); m_nDeRecords when the
    // store holds none of that file.
    int m_nDe2000First = 0;
    // Per body, where the direct index counts from: the first sub-interval
    // of the store and that of the 2000 file (the same when the store holds
    // no 2000 file), with their starts and the inverses of their lengths.
    struct DeIndexBase {
        long long first[2] = {0, 0};
        double start[2] = {0, 0};
        double inverseLength[2] = {0, 0};
        double spanEnd = 0;
    };
    std::array<DeIndexBase, kDeBodies> m_deIndexBase{};
    // The same sub-intervals as the public tables, laid out for the
    // evaluators: bounds, centre and half length side by side with the
    // offset of the x coefficients (y and z follow at n and 2 n).
    struct DeSubIntervalView {
        double start, end, centre, half;
        std::size_t x;
    };
    std::array<std::vector<DeSubIntervalView>, kDeBodies> m_deSubViews;
    // Rebuilds the index bases and the views from the public tables.
    void PrepareDeIndexBases();

    // Index of the sub-interval of body that holds jd by the even spacing of
    // the records, checked against the tables (a search when the spacing
    // does not hold). -1 before the span, -2 when no sub-interval holds jd.
    long long DeSubInterval(double jd, int body) const;
    // Index of the last sub-interval of body whose start <= jd <= end; -1
    // when none holds jd.
    long long SearchDeSubInterval(double jd, int body) const;
    // DeSubInterval's search where the spacing does not hold: -2 when none.
    long long SearchUnevenDeSubInterval(double jd, int body) const;
    // Chebyshev sums of sub-interval sub of body at jd into position (and
    // velocity when not null).
    void EvaluateDe(int body, long long sub, double jd, double position[4], double* velocity) const;
    // Stores a state (1..6 of state), its date and object in the ring.
    void RecordOrbitState(const double* state, double jd, int object);

public:
    // The integrator's step start: recorded in the ring (time from y[7])
    // while an object is being propagated.
    void RecordStepStart(const double* y);

private:
    // Position [km] and velocity [km/day] of body at Julian date jd; false
    // (nothing written) outside the store's span.
    bool BodyStateJd(double jd, int body, double position[4], double velocity[4]);

    // Prepares the sub-interval tables of record r; false (and nothing
    // prepared) when the record does not span 32 days.
    bool PrepareDeRecord(int r);
};
