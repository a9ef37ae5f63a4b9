#pragma once

#include <string>

namespace calyra::testing {

// A small certificate in German and English with every part the page
// shows: identity, parties, an item, a person, a statement, a result whose
// list runs along a reference quantity (with expanded uncertainties and
// units people read in several forms, one of them broken, one non-D-SI),
// a text given in English only, an attached document and a signature.
inline const std::string FIXTURE_CERTIFICATE = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<dcc:digitalCalibrationCertificate xmlns:dcc="https://ptb.de/dcc" xmlns:si="https://ptb.de/si"
    xmlns:ds="http://www.w3.org/2000/09/xmldsig#" schemaVersion="3.3.0">
  <dcc:administrativeData>
    <dcc:dccSoftware><dcc:software><dcc:name><dcc:content>Editor</dcc:content></dcc:name><dcc:release>1.0</dcc:release></dcc:software></dcc:dccSoftware>
    <dcc:coreData>
      <dcc:countryCodeISO3166_1>DE</dcc:countryCodeISO3166_1>
      <dcc:usedLangCodeISO639_1>de</dcc:usedLangCodeISO639_1>
      <dcc:usedLangCodeISO639_1>en</dcc:usedLangCodeISO639_1>
      <dcc:mandatoryLangCodeISO639_1>de</dcc:mandatoryLangCodeISO639_1>
      <dcc:uniqueIdentifier>FIXTURE-001</dcc:uniqueIdentifier>
      <dcc:beginPerformanceDate>2024-03-01</dcc:beginPerformanceDate>
      <dcc:endPerformanceDate>2024-03-02</dcc:endPerformanceDate>
      <dcc:performanceLocation>laboratory</dcc:performanceLocation>
      <dcc:issueDate>2024-03-05</dcc:issueDate>
    </dcc:coreData>
    <dcc:items>
      <dcc:item>
        <dcc:name><dcc:content lang="de">Messschieber</dcc:content><dcc:content lang="en">Caliper</dcc:content></dcc:name>
        <dcc:identifications><dcc:identification><dcc:issuer>manufacturer</dcc:issuer><dcc:value>SN-4711</dcc:value>
          <dcc:name><dcc:content lang="de">Seriennummer</dcc:content><dcc:content lang="en">Serial number</dcc:content></dcc:name>
        </dcc:identification></dcc:identifications>
      </dcc:item>
    </dcc:items>
    <dcc:calibrationLaboratory><dcc:contact><dcc:name><dcc:content>Lab GmbH</dcc:content></dcc:name>
      <dcc:location><dcc:city>Musterstadt</dcc:city><dcc:countryCode>DE</dcc:countryCode></dcc:location></dcc:contact></dcc:calibrationLaboratory>
    <dcc:respPersons><dcc:respPerson><dcc:person><dcc:name><dcc:content>Erika Muster</dcc:content></dcc:name></dcc:person>
      <dcc:mainSigner>true</dcc:mainSigner></dcc:respPerson></dcc:respPersons>
    <dcc:customer><dcc:name><dcc:content>Kunde AG</dcc:content></dcc:name>
      <dcc:location><dcc:city>Kundenstadt</dcc:city></dcc:location></dcc:customer>
    <dcc:statements><dcc:statement>
      <dcc:declaration><dcc:content lang="de">Gilt zum Zeitpunkt der Kalibrierung.</dcc:content><dcc:content lang="en">Valid at the time of calibration.</dcc:content></dcc:declaration>
      <dcc:conformity>pass</dcc:conformity>
    </dcc:statement></dcc:statements>
  </dcc:administrativeData>
  <dcc:measurementResults>
    <dcc:measurementResult>
      <dcc:name><dcc:content lang="de">Messergebnisse</dcc:content><dcc:content lang="en">Measurement results</dcc:content></dcc:name>
      <dcc:usedMethods><dcc:usedMethod><dcc:name><dcc:content lang="en">Comparison only in English</dcc:content></dcc:name></dcc:usedMethod></dcc:usedMethods>
      <dcc:influenceConditions><dcc:influenceCondition><dcc:name><dcc:content lang="de">Umgebung</dcc:content></dcc:name>
        <dcc:data><dcc:quantity><dcc:name><dcc:content lang="de">Luftdichte</dcc:content></dcc:name>
          <si:real><si:value>1.2</si:value><si:unit>\kilogram\per\metre\tothe{3}</si:unit></si:real></dcc:quantity></dcc:data>
      </dcc:influenceCondition></dcc:influenceConditions>
      <dcc:results><dcc:result><dcc:name><dcc:content lang="de">Kalibrierung</dcc:content></dcc:name>
        <dcc:data><dcc:list>
          <dcc:name><dcc:content lang="de">Messwerte</dcc:content><dcc:content lang="en">Readings</dcc:content></dcc:name>
          <dcc:quantity refType="basic_referenceValue">
            <dcc:name><dcc:content lang="de">Bezugswert</dcc:content><dcc:content lang="en">Reference value</dcc:content></dcc:name>
            <si:realListXMLList><si:valueXMLList>10 20 30</si:valueXMLList><si:unitXMLList>\degreecelsius</si:unitXMLList></si:realListXMLList>
          </dcc:quantity>
          <dcc:quantity refType="basic_measuredValue">
            <dcc:name><dcc:content lang="de">Abweichung</dcc:content><dcc:content lang="en">Deviation</dcc:content></dcc:name>
            <si:realListXMLList><si:valueXMLList>1.5 -0.5 2.25</si:valueXMLList><si:unitXMLList>\micro\metre</si:unitXMLList>
              <si:measurementUncertaintyUnivariateXMLList><si:expandedMUXMLList>
                <si:valueExpandedMUXMLList>0.4 0.5 0.6</si:valueExpandedMUXMLList>
                <si:coverageFactorXMLList>2</si:coverageFactorXMLList>
                <si:coverageProbabilityXMLList>0.95</si:coverageProbabilityXMLList>
              </si:expandedMUXMLList></si:measurementUncertaintyUnivariateXMLList>
            </si:realListXMLList>
          </dcc:quantity>
          <dcc:quantity>
            <dcc:name><dcc:content lang="de">Beschleunigung</dcc:content></dcc:name>
            <si:realListXMLList><si:valueXMLList>9.81 9.82 9.80</si:valueXMLList><si:unitXMLList>\metre\second\tothe{-2}</si:unitXMLList></si:realListXMLList>
          </dcc:quantity>
          <dcc:quantity>
            <dcc:name><dcc:content lang="de">Kaputt</dcc:content></dcc:name>
            <si:realListXMLList><si:valueXMLList>1 2 3</si:valueXMLList><si:unitXMLList>\metre\furlong</si:unitXMLList></si:realListXMLList>
          </dcc:quantity>
          <dcc:quantity>
            <dcc:name><dcc:content lang="de">Anteil</dcc:content></dcc:name>
            <si:realListXMLList><si:valueXMLList>4 5 6</si:valueXMLList><si:unitXMLList>|ppm</si:unitXMLList></si:realListXMLList>
          </dcc:quantity>
        </dcc:list></dcc:data>
      </dcc:result></dcc:results>
    </dcc:measurementResult>
  </dcc:measurementResults>
  <dcc:document><dcc:fileName>../report.txt</dcc:fileName><dcc:mimeType>text/plain</dcc:mimeType><dcc:dataBase64>SGVsbG8=</dcc:dataBase64></dcc:document>
  <ds:Signature/>
</dcc:digitalCalibrationCertificate>
)xml";

}  // namespace calyra::testing
